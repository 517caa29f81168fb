// Feeds the watched-file test (head bytes of any file with any suffix) and
// the file list's name order. The first byte picks the suffix and whether
// the file may be the exchange file; for the name order the input is split
// into two names whose order must be antisymmetric and consistent with the
// upper-case forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/file_cache.h"
#include "app/watched_file.h"

namespace {
using namespace sparvik;
const char* const kSuffixes[] = {"tlexh", "TLEXH", "qtk", "QTK", "3B", "3b", "4B", "NC", "iso", "FNC", "txt", ""};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (pick & 0x80) {
        const size_t cut = rest.find('\n');
        const std::string_view a = rest.substr(0, cut);
        const std::string_view b = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        const int ab = CompareNamesNoCase(a, b, 0), ba = CompareNamesNoCase(b, a, 0);
        if (ab != -ba || CompareNamesNoCase(a, b, 1) != -ab) std::abort();
        if (CompareNamesNoCase(a, a, 1) != 0) std::abort();
        return 0;
    }
    static const NcSuffixLists lists;
    const std::string_view head = rest.substr(0, 1024);
    const int kind = ClassifyHead(head, rest.size(), kSuffixes[pick % 12], lists, (pick & 0x40) != 0);
    if (kind < kWatchedNone || kind > kWatchedTrack) std::abort();
    if (kind == kWatchedExchange && !(pick & 0x40)) std::abort();  // never without the private file
    return 0;
}
