/*
 * Finds installed CAD hosts in the registry and ties each table row to its check box. A family and
 * a row counted from 1 lead to a box number, and that to a position among the ticks. Detection
 * looks up the row, reads the install folder and notes in the entry which registry view answered;
 * for plug-in hosts it also reads the list counts that a later install builds on. Entry fields can
 * be changed even when detection fails, so callers must go by the returned value.
 */
#include "installer/cad_hosts.h"

#include <algorithm>

#include "installer/registry_value.h"

namespace sparvik::brisgate {

namespace {

// The position is the row number, from 1: R18.0 is row 8 and R19.1 row 12. The install chooses
// files by this number, so a row inserted in the middle would shift the choice for those after it.
constexpr AutoCadRow kAutoCad[] = {
    {"R15.0", "acad2000", true, 1000, "AutoCAD 2002"},  {"R16.0", "acad2004", false, 1001, "AutoCAD 2004"},
    {"R16.1", "acad2005", false, 1002, "AutoCAD 2005"}, {"R16.2", "acad2006", false, 1003, "AutoCAD 2006"},
    {"R17.0", "acad2007", false, 1004, "AutoCAD 2007"}, {"R17.1", "acad2008", false, 1005, "AutoCAD 2008"},
    {"R17.2", "acad2009", false, 1006, "AutoCAD 2009"}, {"R18.0", "acad2010", false, 1007, "AutoCAD 2010"},
    {"R18.1", "acad2011", false, 1008, "AutoCAD 2011"}, {"R18.2", "acad2012", false, 1009, "AutoCAD 2012"},
    {"R19.0", "acad2013", false, 1012, "AutoCAD 2013"}, {"R19.1", "acad2014", false, 1013, "AutoCAD 2014"},
    {"R20.0", "acad2015", false, 1014, "AutoCAD 2015"}, {"R20.1", "acad2016", false, 1016, "AutoCAD 2016"},
    {"R21.0", "acad2017", false, 1020, "AutoCAD 2017"}, {"R22.0", "acad2018", false, 1022, "AutoCAD 2018"},
    {"R23.1", "acad2020", false, 1025, "AutoCAD 2020"}, {"R24.1", "acad2022", false, 1029, "AutoCAD 2022"},
    {"R24.3", "acad2024", false, 1030, "AutoCAD 2024"}, {"R25.1", "acad2026", false, 1032, "AutoCAD 2026"},
};

constexpr CaxaRow kCaxa[] = {
    {"CAXA DRAFT MECHANICAL", "11.0", "InstallDir", 1010, "CAXA电子图板2011r4"},
    {"CAXA DRAFT MECHANICAL", "12.0", "InstallDir", 1011, "CAXA电子图板2013"},
    {"CAXA CAD", "15.0", "InstallDir", 1015, "CAXA电子图板2015r1"},
    {"CAXA CAD", "16.0", "InstallDir", 1021, "CAXA电子图板2016r1"},
    {"CAXA CAD", "18.0", "InstallDir", 1023, "CAXA电子图板2018r1"},
    {"Wedm", "19.0", "Path", 1026, "CAXA线切割2019    嵌入选择"},
    {"CAXA CAD", "20.0", "InstallDir", 1024, "CAXA电子图板2020"},
    {"CAXA 3D", "22.0", "InstallDir", 1027, "CAXA 3D实体2020   嵌入选择"},
    {"CAXA CAD", "22.0", "InstallDir", 1028, "CAXA电子图板2022x64"},
    {"CAXA CAD", "24.0", "InstallDir", 1031, "CAXA电子图板2024x64 "},
    {"CAXA CAD", "26.0", "InstallDir", 1033, "CAXA电子图板2026x64 "},
};
// Rows from here on are 64-bit products, found only through the 64-bit view.
constexpr int kFirst64BitCaxaRow = 8;

// The first key is where the install folder is found, the second where the host keeps its lists.
// The second ends in a backslash because sub-key names are appended directly.
constexpr PluginRow kPlugin[] = {
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\wedm.exe",
     "HKEY_CURRENT_USER\\SOFTWARE\\BEIHANGHAIER\\CAXA_WEDM\\3.0\\APPLICATION\\", 1018, "CAXA线切割XP      嵌入选择"},
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\CAXA\\Wedm\\8.0", "HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\WEDM\\8.0\\APPLICATION\\", 1019,
     "CAXA线切割2013r1  嵌入选择"},
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\CAXA\\CAXA3D\\9.0", "HKEY_CURRENT_USER\\SOFTWARE\\CAXA\\CAXA3D\\9.0\\APPLICATION\\",
     1017, "CAXA电子图板2007r1"},
};

constexpr ZwcadRow kZwcad[] = {
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\ZWSOFT\\ZWCADM\\2025\\zh-CN", "ZWCADM2025", 1035, "ZWCAD 2025x64"},
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\ZWSOFT\\ZWCADM\\2026\\zh-CN", "ZWCADM2026", 1036, "ZWCAD 2026x64"},
};

template <class Rows>
const auto* Row(const Rows& rows, int row) {
    // Row 0 and rows past the end give null, so callers can pass a row unchecked and test the
    // result.
    return row >= 1 && row <= static_cast<int>(std::size(rows)) ? &rows[row - 1] : nullptr;
}

bool ReadString(const std::string& key, const char* name, std::string& value, bool defaultView) {
    CRegistryValue reg;
    reg.SetKey(key);
    reg.SetValueName(name, "CString");
    return reg.AccessString(value, true, defaultView);
}

// A count the host keeps; 0 when absent.
uint32_t ReadCount(const std::string& key, const char* name) {
    CRegistryValue reg;
    reg.SetKey(key);
    reg.SetValueName(name, "DWORD");
    uint32_t n = 0;
    return reg.AccessDword(n, true, true) ? n : 0;
}

}  // namespace

// A box's position here is its index in the ticks, and it does not follow the numbers: 1018 and
// 1019 are at 17 and 18, 1017 at 19, and 1025 comes before 1024. There is no 1034.
const std::array<int, kBoxCount> kBoxOrder = {
    1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1018,
    1019, 1017, 1020, 1021, 1022, 1023, 1025, 1024, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1035, 1036,
};

std::span<const AutoCadRow> AutoCadRows() { return kAutoCad; }
std::span<const CaxaRow> CaxaRows() { return kCaxa; }
std::span<const PluginRow> PluginRows() { return kPlugin; }
std::span<const ZwcadRow> ZwcadRows() { return kZwcad; }

int BoxOfRow(HostFamily family, int row) {
    switch (family) {
        case HostFamily::AutoCad:
            if (const auto* r = Row(kAutoCad, row)) return r->box;
            break;
        case HostFamily::CaxaModule:
            if (const auto* r = Row(kCaxa, row)) return r->box;
            break;
        case HostFamily::Plugin:
            if (const auto* r = Row(kPlugin, row)) return r->box;
            break;
        case HostFamily::Zwcad:
            if (const auto* r = Row(kZwcad, row)) return r->box;
            break;
    }
    return -1;
}

int TickOfBox(int box) {
    const auto it = std::find(kBoxOrder.begin(), kBoxOrder.end(), box);
    return it == kBoxOrder.end() ? -1 : static_cast<int>(it - kBoxOrder.begin());
}

// Plug-in row 3, for example, gives box 1017 and so position 19. An unknown row stays -1, which
// must not be used as an index.
int TickOfRow(HostFamily family, int row) {
    const int box = BoxOfRow(family, row);
    return box < 0 ? -1 : TickOfBox(box);
}

const char* BoxCaption(int box) {
    for (const auto& r : kAutoCad)
        if (r.box == box) return r.caption;
    for (const auto& r : kCaxa)
        if (r.box == box) return r.caption;
    for (const auto& r : kPlugin)
        if (r.box == box) return r.caption;
    for (const auto& r : kZwcad)
        if (r.box == box) return r.caption;
    return "";
}

bool DetectAutoCad(int row, CadHostEntry& entry) {
    const AutoCadRow* r = Row(kAutoCad, row);
    if (!r) return false;
    entry.startupName = r->startupName;
    const std::string release = std::string("SOFTWARE\\Autodesk\\AutoCAD\\") + r->release;
    const std::string curVerKey =
        std::string(r->curVerFromLocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + release;
    // The default view is tried first, and both reads of a pass use the same view, so a CurVer
    // from one view is not combined with a folder from the other.
    for (const bool defaultView : {true, false}) {
        // CurVer and the folder share the field, as the product key is read
        // right after it.
        if (!ReadString(curVerKey, "CurVer", entry.location, defaultView)) continue;
        // Built as a separate string before the next read overwrites location. With a CurVer of
        // ACAD-7101:804 the key ends in R24.3\ACAD-7101:804.
        const std::string product = "HKEY_LOCAL_MACHINE\\" + release + "\\" + entry.location;
        if (ReadString(product, "AcadLocation", entry.location, defaultView)) {
            entry.in64BitView = defaultView ? 0 : 1;
            return true;
        }
    }
    // After a miss, location may still hold a CurVer text instead of a folder.
    entry.in64BitView = 1;
    return false;
}

bool DetectCaxa(int row, CadHostEntry& entry) {
    const CaxaRow* r = Row(kCaxa, row);
    if (!r) return false;
    entry.startupName = "CxAutorun.cx";
    const std::string key = std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\CAXA\\") + r->product + "\\" + r->version;
    if (ReadString(key, r->valueName, entry.location, true)) {
        entry.in64BitView = 0;
        // A hit in the default view settles the answer without a look at the other view: row 7
        // counts as found, row 8 does not, although location is filled.
        return row < kFirst64BitCaxaRow;
    }
    entry.in64BitView = 1;
    return ReadString(key, r->valueName, entry.location, false);
}

bool DetectZwcad(int row, CadHostEntry& entry) {
    const ZwcadRow* r = Row(kZwcad, row);
    if (!r) return false;
    entry.startupName = r->startupName;
    if (!ReadString(r->key, "Location", entry.location, false)) return false;
    entry.in64BitView = 1;
    return true;
}

bool DetectPluginHost(int row, CadHostEntry& entry) {
    const PluginRow* r = Row(kPlugin, row);
    if (!r) return false;
    // Cleared before the first read that can fail, so a host that is not found does not keep
    // counts from an earlier run.
    entry.ebaPathCount = entry.ebaCount = entry.autoLoadCount = 0;
    entry.applicationKey = r->applicationKey;
    if (!ReadString(r->detectionKey, "Path", entry.location, true)) return false;
    // Slots are numbered from 0, so a count is also the number of the next free slot: with a count
    // of 1 an append writes AutoLoadEba1.
    entry.autoLoadCount = ReadCount(entry.applicationKey + "AutoLoadEba", "AutoLoadEbaNum");
    entry.ebaCount = ReadCount(entry.applicationKey + "Eba", "EbaNum");
    entry.ebaPathCount = ReadCount(entry.applicationKey + "EbaPath", "EbaPathNum");
    return true;
}

}  // namespace sparvik::brisgate
