// A received text with the device's receive and signal settings taken from
// the input: whatever arrives, the program is saved inside its folder, in
// full, and a signal request names only a file of the search folder.
//
// Input: one flag byte, then eleven NUL-terminated settings (leader,
// trailer, start trigger, end trigger, delete-lines list, delete-characters
// list, replacement words from, to, program-name trigger, suffix,
// direct-send name), then the received text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/received_text.h"
#include "core/code_dialect.h"
#include "config/device_info.h"
#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;
using namespace sparvik;

namespace {

const fs::path& Root() {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / ("sparvik_recv_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(r / "save");
        fs::create_directories(r / "search");
        std::ofstream(r / "search" / "O666.nc") << "%\r\nO666\r\nM30\r\n%";
        std::ofstream(r / "search" / "a.3b") << "B1B2B3GXL1\r\n";
        // The scratch folders go with the process.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("sparvik_recv_fuzz_" + std::to_string(::getpid())), ec);
        });
        return r;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string fields[11];
    for (std::string& f : fields) {
        const size_t nul = rest.find('\0');
        if (nul == std::string::npos) break;
        f = rest.substr(0, nul);
        rest.erase(0, nul + 1);
    }
    ReceiveSettings s;
    s.deviceName = "M1";
    s.codeType = (flags & 1) ? kDialectIsoG : kDialect3B;
    s.transferMode = (flags & 2) ? kTransferSerialDnc : kTransferLocalSerial;
    s.strip = flags & 4;
    s.deleteEmptyLines = flags & 8;
    s.noRemoteRequests = flags & 16;
    s.directName = fields[10].empty() ? "O9998" : fields[10];
    s.storeName = "O9999";
    s.listName = "O9997";
    s.leader = fields[0];
    s.trailer = fields[1];
    s.startTrigger = fields[2];
    s.endTrigger = fields[3];
    s.deleteLinesWith = fields[4];
    s.deleteChars = fields[5];
    s.replaceFrom = fields[6];
    s.replaceTo = fields[7];
    s.nameTrigger = fields[8];
    s.suffix = fields[9];
    s.searchFolder = Root() / "search";
    s.saveFolder = Root() / "save";
    s.isoSuffixes = {"nc"};
    s.threeBSuffixes = {"3b"};

    const ReceivedResult r = ProcessReceivedText(rest, s);
    if (r.saved) {
        const fs::path saved = PathFromCp936(r.savedPath);
        CHECK(saved.parent_path() == s.saveFolder);
        CHECK(fs::file_size(saved) == static_cast<uintmax_t>(r.savedBytes));
        // Line ends may grow to CR LF, nothing else grows.
        CHECK(r.savedBytes <= 2 * static_cast<int64_t>(rest.size()));
        // A text without its end is never saved under a program's name.
        if (r.incomplete) CHECK(r.savedName.ends_with(kIncompleteSuffix));
        fs::remove(saved);
    }
    if (r.job == 0) CHECK(PathFromCp936(r.requestPath).parent_path() == s.searchFolder);
    if (r.job == 2) (void)ListFolder(s.searchFolder, s);
    CHECK(r.kind >= -1 && r.kind <= 2);
    return 0;
}
