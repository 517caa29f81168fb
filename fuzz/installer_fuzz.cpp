// Brisgate's edits of CAD host start-up files on any bytes, and its
// command-line rule. The first byte picks the family; the rest is the file.
// Each edit must keep every byte outside its splice, be idempotent, and be
// undone by the matching removal on a file that held none of ours.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "installer/command_line.h"
#include "installer/host_text.h"

using namespace sparvik::brisgate;

namespace {

bool Contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

void CheckFamily(const std::string& original, bool (*install)(std::string&), bool (*remove)(std::string&),
                 std::string_view ours, bool alwaysAdds) {
    std::string text = original;
    const bool changed = install(text);
    CHECK(changed == (text != original));
    std::string again = text;
    CHECK(!install(again));
    CHECK(again == text);
    if (changed) {
        CHECK(Contains(text, ours));
        CHECK(text.size() == original.size() + ours.size());
        // Only an insertion: the bytes before and after the splice are the original's.
        size_t head = 0;
        while (head < original.size() && text[head] == original[head]) ++head;
        CHECK(text.compare(head + ours.size(), std::string::npos, original, head) == 0);
        std::string back = text;
        CHECK(remove(back));
        if (!Contains(original, ours)) CHECK(back == original);
    } else if (alwaysAdds) {
        CHECK(Contains(original, kCommandLine));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            // AutoCAD: the load line goes first, so compare against the text without it.
            std::string text = body;
            InstallAutoCadText(text);
            CHECK(!Contains(text, kLoadLine));
            CHECK(Contains(text, kCommandLine));
            std::string again = text;
            CHECK(!InstallAutoCadText(again));
            const size_t at = text.find(kCommandLine);
            std::string removed = text;
            CHECK(RemoveAutoCadText(removed));
            CHECK(removed == text.substr(0, at) + text.substr(at + kCommandLine.size()));
            break;
        }
        case 1:
            CheckFamily(body, &InstallZwcadText, &RemoveZwcadText, kZwcadBlock, true);
            break;
        case 2:
            CheckFamily(body, &InstallCaxaText, &RemoveCaxaText, kCaxaModuleLine, false);
            break;
        case 3: {
            const bool quiet = IsQuietStart(body);
            const std::string joined = JoinCommandLine({body, "x"});
            (void)IsQuietStart(joined);
            // Trailing blanks never change the answer.
            CHECK(IsQuietStart(body + "  \t") == quiet);
            break;
        }
    }
    return 0;
}
