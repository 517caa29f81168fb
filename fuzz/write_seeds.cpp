// Writes the seed corpora of the fuzz targets with the program's own
// writers: write_fuzz_seeds <corpus folder>. Run it again when a stored form
// gains a field; the seeds are kept in the repository.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "config/device_info.h"
#include "config/process_library_file.h"
#include "config/system_info.h"
#include "core/archive.h"
#include "core/entity_data.h"
#include "core/program_loader.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

// The corpus folder from the command line. main sets it before the first Put, which builds its
// paths from it.
fs::path g_root;

// Writes one seed as <root>/<corpus>/<name>, making the folders on the way. A seed of the same
// name is replaced, so a second run renews the corpus in place.
void Put(const std::string& corpus, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(g_root / corpus);
    std::ofstream(g_root / corpus / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A loaded program: lines, arcs, a jump, a taper and a parameter record.
CEntityData ProgramSet() {
    CEntityData set;
    set.m_strFileName = "seed.3b";
    set.m_strText =
        "(CUSTOM=2 PW=12 PG=60 PC=5 WS=3 LS=0 FW=4 TW=3)\r\nB10000B0B10000GXL1\r\nB5000B0B10000GYNR1\r\n"
        "( DEG = 1.5 )\r\nD\r\nB0B10000B10000GYL2\r\nB0B0B3000GXL3\r\nDD\r\n";
    // The pass works on the text set above, so it has to come after it.
    set.RunLoadPass(LoadContext{});
    return set;
}

std::vector<uint8_t> SetBytes(const CEntityData& set) {
    ArchiveWriter w;
    set.SerializeData(w);
    return w.Take();
}

// Three sets: an empty one, one loaded from program text, and one put together by hand for shapes
// that the text does not contain.
void ElementSets() {
    Put("element_set", "empty", SetBytes(CEntityData{}));
    CEntityData program = ProgramSet();
    Put("element_set", "program", SetBytes(program));
    CEntityData helix;
    PathElement e = ZeroElement();
    e.kind = kKindArc;
    e.arcPlane = 1;
    e.centre = {0, 0, 0};
    e.radius = 20;
    e.startAngle = 0;
    // A full turn ends at the x and z it started from while y rises from 0 to 50, which makes the
    // arc a helix.
    e.sweep = 2 * std::numbers::pi;
    e.start = {0, 0, 20};
    e.end = {0, 50, 20};
    e.length = 130;
    helix.m_arrElements = {e};
    // The circle reuses e, so it keeps the helix's centre, radius, sweep and end points; only the
    // kind and the plane differ.
    e.kind = kKindCircle;
    e.arcPlane = 0;
    helix.m_arrElements.push_back(e);
    // These elements were placed directly in the array without a load pass, so the bounds are
    // extended here before the set is written.
    for (const PathElement& x : helix.m_arrElements) helix.ExtendBounds(x);
    Put("element_set", "helix_and_circle", SetBytes(helix));
}

// Puts two bytes in front of the record, low byte first: the version's distance from
// kDeviceArchiveOldest. The version must not be below the oldest, or the unsigned subtraction
// wraps. The distances for 244 and 206 differ by 38.
std::vector<uint8_t> Versioned(uint32_t version, const std::vector<uint8_t>& record) {
    const uint32_t pick = version - kDeviceArchiveOldest;
    std::vector<uint8_t> out{static_cast<uint8_t>(pick), static_cast<uint8_t>(pick >> 8)};
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

std::vector<uint8_t> RecordBytes(const CDeviceInfo& d) {
    ArchiveWriter w;
    d.Serialize(w);
    return w.Take();
}

void DeviceRecords() {
    CDeviceInfo plain;
    Put("device_record", "default_v244", Versioned(244, RecordBytes(plain)));
    CDeviceInfo controller;
    controller.m_nTransferMode = kTransferControllerB;
    controller.m_strName = "M2";
    controller.m_taskTop = ProgramSet();
    controller.m_taskBottom = ProgramSet();
    Put("device_record", "controller_with_task_v244", Versioned(244, RecordBytes(controller)));
    CDeviceInfo ftp;
    ftp.m_nTransferMode = kTransferFtp;
    ftp.m_strFtpUser = "op";
    ftp.m_strFtpPasswordToProtect = "pw";  // written protected
    Put("device_record", "ftp_v244", Versioned(244, RecordBytes(ftp)));
    // The same newest bytes claimed by older versions.
    Put("device_record", "default_as_v206", Versioned(206, RecordBytes(plain)));
    // RecordBytes takes no version, so only the two leading bytes differ from the v244 seed; the
    // record after them is the same.
    Put("device_record", "controller_as_v220", Versioned(220, RecordBytes(controller)));
}

void Configurations() {
    // A scratch folder stands in for the program's home while the images are made, so that the
    // user's own folder is not used. It is removed at the end.
    const fs::path home = fs::temp_directory_path() / "sparvik-seeds";
    fs::create_directories(home);
    ::setenv("SPARVIK_HOME", home.c_str(), 1);
    CSystemInfo defaults;
    defaults.SetDefaults();
    const std::vector<uint8_t> plain = defaults.MakeFileImage();
    Put("config", "defaults", plain);
    CSystemInfo many;
    many.SetDefaults();
    // One device for each of four transfer modes, and only mode 4 carries a task. They go into
    // layout 0, which SetDefaults must have made.
    for (uint8_t mode : {3, 4, 5, 6}) {
        auto d = std::make_unique<CDeviceInfo>();
        d->m_nTransferMode = mode;
        if (mode == 4) d->m_taskTop = ProgramSet();
        many.m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    }
    // A second layout that is left without devices.
    many.m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
    const std::vector<uint8_t> rich = many.MakeFileImage();
    Put("config", "devices", rich);
    // A damaged main file and a good backup after the 0xFF 0xFE split.
    std::vector<uint8_t> both(rich.begin(), rich.begin() + static_cast<std::ptrdiff_t>(rich.size() / 2));
    both.push_back(0xFF);
    both.push_back(0xFE);
    // The backup is the whole default image, while the part before the split is only the first
    // half of the richer one.
    both.insert(both.end(), plain.begin(), plain.end());
    Put("config", "broken_main_good_backup", both);
    fs::remove_all(home);
}

void ProcessLibraries() {
    auto table = std::make_unique<ProcessLibraryTable>();
    FillDefaultMaterialNames(*table);
    // Steps of every kind of value, as an edited library holds them.
    std::vector<uint8_t> image = SerializeProcessLibrary(*table);
    // Leaves the first 4 bytes alone and fills the 196000 after them. As 7 is odd, any 256 bytes
    // in a row hold each byte value once; the run starts 31, 38, 45.
    for (size_t i = 4; i < 4 + 196000; ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    // Parsing the pattern and writing the table again gives the seed the form the writer itself
    // produces, not the raw pattern.
    ParseProcessLibrary(image, *table);
    const std::vector<uint8_t> file = SerializeProcessLibrary(*table);
    // The job comes to 12 bytes: these 5, the 4 of the float in the machine's own byte order, and
    // 3 more. The last, at index 11, is the selector, 0 for the full file.
    std::vector<uint8_t> job{2, 1, 3, 4, 5};
    const float thickness = 42.5f;
    job.insert(job.end(), reinterpret_cast<const uint8_t*>(&thickness), reinterpret_cast<const uint8_t*>(&thickness) + 4);
    job.insert(job.end(), {0xFE, 120, 0});
    std::vector<uint8_t> seed = job;
    seed.insert(seed.end(), file.begin(), file.end());
    Put("process_library", "v103", seed);
    // Short bodies widened to each version's size by the target.
    for (uint8_t selector : {1, 3, 5}) {
        std::vector<uint8_t> s = job;
        // Index 11 is the last job byte, so the library bytes appended next start right behind the
        // selector.
        s[11] = selector;
        s.insert(s.end(), file.begin(), file.begin() + 600);
        Put("process_library", "widened_" + std::to_string(selector), s);
    }
}

// The second script, for example, is a command to device 1 with code 26, four payload bytes and
// tag 99, then a packet whose 8 bytes are 26, six zeros and 1, then a drain.
void Packets() {
    // Scripts: 0 command (device, code, length, payload, tag), 1 packet
    // (8 bytes, then body pieces), 3 drain, 4 hello.
    const std::vector<std::vector<uint8_t>> scripts = {
        {4, 1, 100, 0, 0, 0, 0, 0, 1, 1, 3},
        {0, 1, 26, 4, 'a', 'b', 'c', 'd', 99, 1, 26, 0, 0, 0, 0, 0, 0, 1, 3},
        {0, 2, 104, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7, 1, 202, 0, 0, 0, 0, 0, 0, 1, 3, 0, 3, 119, 2, 'x', 'y', 5, 3},
        {1, 11, 0, 6, 0, 0, 0, 0, 0, 6, 'b', 'o', 'd', 'y', '!', '!', 3},
        {0, 0, 130, 0, 3, 0, 4, 133, 1, 9, 3, 1, 133, 0, 4, 0, 0, 0, 0, 1, 0, 1, 2, 3, 3},
    };
    for (size_t i = 0; i < scripts.size(); ++i) Put("packet", "script" + std::to_string(i), scripts[i]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // Has to be set before the writers below run. They do not depend on each other's seeds.
    g_root = argv[1];
    ElementSets();
    DeviceRecords();
    Configurations();
    ProcessLibraries();
    Packets();
    return 0;
}
