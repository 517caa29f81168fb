/*
 * Finds the CAD programs on the host and adds the shipped plug-in files to them or takes them out
 * again. DetectAll fills one list per host family and ticks the rows it found; ApplyChoice then
 * reads the ticks in m_checks and sends each listed entry to its family's install or remove
 * routine, so it does nothing before a detection. Those routines check the installation folder,
 * copy or delete files, and then edit a start-up text or the numbered registry lists. Host paths
 * stay backslash text until HostPathToFs turns them into file system paths.
 */
#include "installer/brisgate_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "core/file_read.h"
#include "installer/host_text.h"
#include "installer/registry_value.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik::brisgate {

namespace fs = std::filesystem;

namespace {

// No start-up file or shipped module comes near this; a bigger one is not
// read, so it is never written back cut short.
constexpr uintmax_t kMaxHostFileBytes = 64u << 20;

// The installation folder, when it may be used: absolute, existing, no ".."
// part, and holding the family's sub-folder.
bool UsableLocation(const std::string& location, const char* subFolder) {
    if (location.empty()) return false;
    const fs::path folder = HostPathToFs(location);
    if (!folder.is_absolute()) return false;
    // Whole path parts are compared, so a folder named "a..b" is still accepted.
    for (const fs::path& part : folder)
        if (part == "..") return false;
    std::error_code ec;
    // With the error_code overloads a folder that cannot be examined counts as missing instead of
    // throwing.
    return fs::is_directory(folder, ec) && fs::is_directory(folder / subFolder, ec);
}

bool ReadRegular(const fs::path& file, std::string& bytes) {
    std::error_code ec;
    // A file of exactly 67108864 bytes still passes. The limit is given to Read as well, because
    // the file may grow after its size was taken.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxHostFileBytes || ec) return false;
    return DefaultFileAccess().Read(file, bytes, kMaxHostFileBytes);
}

// A host text file. Installation creates a missing one (empty); removal
// leaves it missing and skips it. False when it cannot be opened.
bool ReadHostText(const fs::path& file, bool createMissing, std::string& text) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as present.
    // Nothing is created for it, and ReadRegular then refuses it.
    if (!fs::exists(fs::symlink_status(file, ec))) {
        if (!createMissing) return false;
        // O_EXCL makes the call fail if something took the name since the test above, so an
        // existing file is not opened as a new one.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return false;
        ::close(fd);
        text.clear();
        return true;
    }
    return ReadRegular(file, text);
}

// The whole new text through a temporary name and a rename, so a crash
// never leaves the host half a start-up file. A linked file gets its new
// text at the link's target; the file keeps its mode.
bool WriteHostText(const fs::path& file, const std::string& text) {
    std::error_code ec;
    // Without this step the rename would replace the link by a plain file and leave its target
    // with the old text.
    fs::path target = fs::canonical(file, ec);
    if (ec) target = file;
    // Taken before the write, because the rename puts a new file in place and the old mode would
    // be lost.
    const fs::perms mode = fs::status(target, ec).permissions();
    if (!WriteFileAtomic(target, text.data(), text.size())) return false;
    // A mode that cannot be set does not turn the result into a failure, as the text is already in
    // place.
    if (!ec) fs::permissions(target, mode, fs::perm_options::replace, ec);
    return true;
}

// Reads the text, lets edit change it in memory, and writes it back only if edit returns true, so
// a text that needs no change keeps its file untouched. Where install is false a missing file ends
// the call.
void EditHostText(const std::string& hostPath, bool install, bool (*edit)(std::string&)) {
    const fs::path file = HostPathToFs(hostPath);
    std::string text;
    if (!ReadHostText(file, install, text)) return;
    if (edit(text)) WriteHostText(file, text);
}

void DeleteHostFile(const std::string& hostPath) {
    std::error_code ec;
    // A file that is already gone is no error, so removal can be repeated.
    fs::remove(HostPathToFs(hostPath), ec);
}

// The source and the folder of the CAXA module by row and view; source
// nullptr where the row has no module for that view.
struct CaxaModulePlace {
    const char* source;
    const char* folder;
};
CaxaModulePlace CaxaModuleFor(const CadHostEntry& e) {
    static constexpr CaxaModulePlace kDefault[] = {
        {"ovrk.bk", "\\bin32\\"},      {"ovrk.bk", "\\bin32\\"},      {"ovrk.bk", "\\bin32\\"},
        {"ovrk16-32.bk", "\\bin32\\"}, {"ovrk18-32.bk", "\\bin32\\"}, {"ovrk18-32.bk", "\\bin\\"},
        {"ovrk18-32.bk", "\\bin32\\"}, {nullptr, nullptr},            {nullptr, nullptr},
        {nullptr, nullptr},            {nullptr, nullptr},
    };
    static constexpr CaxaModulePlace k64[] = {
        {"ovrk16-64.bk", "\\bin64\\"}, {"ovrk16-64.bk", "\\bin64\\"}, {"ovrk15.bk", "\\bin64\\"},
        {"ovrk16-64.bk", "\\bin64\\"}, {"ovrk16-64.bk", "\\bin64\\"}, {"ovrk16-64.bk", "\\bin\\"},
        {"ovrk16-64.bk", "\\bin64\\"}, {"ovrk21-64.bk", "\\bin\\"},   {"ovrk21-64.bk", "\\bin64\\"},
        {"ovrk21-64.bk", "\\bin\\"},   {"ovrk21-64.bk", "\\bin\\"},
    };
    if (e.index < 1 || e.index > 11) return {nullptr, nullptr};
    return (e.in64BitView ? k64 : kDefault)[e.index - 1];
}

constexpr int kCaxa3DRow = 8;

// The text file that lists the host's modules. Row 8 keeps it deeper, under
// \bin\CAXADraft\Modules\; the other rows have it under \Modules\.
std::string CaxaModuleList(const CadHostEntry& e) {
    return e.location + (e.index == kCaxa3DRow ? "\\bin\\CAXADraft\\Modules\\" : "\\Modules\\") + e.startupName;
}

// The folder UsableLocation asks for. It must stay the first part of the path built in
// CaxaModuleList, so change both together.
const char* CaxaSubFolder(const CadHostEntry& e) { return e.index == kCaxa3DRow ? "bin" : "Modules"; }

std::string StartupLisp(const CadHostEntry& e) { return e.location + "\\support\\" + e.startupName + ".lsp"; }

// The plug-in host lists, all in the default view.
class HostList {
public:
    explicit HostList(std::string key) : m_key(std::move(key)) {}
    // Returns what AccessString reports, and callers skip the number on false. The second argument
    // of the Access calls chooses the direction, true for reading and false for writing.
    bool ReadString(const std::string& name, std::string& value) const {
        CRegistryValue reg;
        reg.SetKey(m_key);
        reg.SetValueName(name, "CString");
        return reg.AccessString(value, true, true);
    }
    // The value is taken by copy because AccessString wants a string it may change, while callers
    // pass constants.
    void WriteString(const std::string& name, std::string value) const {
        CRegistryValue reg;
        reg.SetKey(m_key);
        reg.SetValueName(name, "CString");
        reg.AccessString(value, false, true);
    }
    void WriteDword(const std::string& name, uint32_t value) const {
        CRegistryValue reg;
        reg.SetKey(m_key);
        reg.SetValueName(name, "DWORD");
        reg.AccessDword(value, false, true);
    }
    void Delete(const std::string& name) const {
        CRegistryValue reg;
        reg.SetKey(m_key);
        reg.SetValueName(name, "CString");
        reg.DeleteValue();
    }

private:
    std::string m_key;
};

// No padding: "AutoLoadEba" and 3 give AutoLoadEba3.
std::string Numbered(const char* prefix, uint32_t n) { return prefix + std::to_string(n); }
// The counts come from the host's registry and may be damaged; the cap keeps the walks over them
// short.
uint32_t Walked(uint32_t count) { return count < kMaxListCount ? count : kMaxListCount; }
// Appending past the cap would put an entry where no walk finds it (and
// 0xFFFFFFFF + 1 wraps to 0), so a damaged list is left as it is.
bool CanAppend(uint32_t count) { return count < kMaxListCount; }

// The leading backslash belongs to the match, so the text before it is the folder without a
// closing separator: C:\Host\bin\tledm.eba gives C:\Host\bin.
constexpr std::string_view kEbaFile = "\\tledm.eba";

// The folder entry that belongs to a registration of the plug-in whose
// auto-load value names oldFolder (its "\bin"). This installer writes the
// installation folder itself, so an entry equal to oldFolder without its
// "\bin" ending is ours too. An empty folder matches nothing.
bool FolderEntryMatches(const std::string& entry, const std::string& oldFolder) {
    if (oldFolder.empty()) return false;
    // An entry matches when it contains the old folder anywhere, and upper and lower case count as
    // different.
    if (entry.find(oldFolder) != std::string::npos) return true;
    constexpr std::string_view kBin = "\\bin";
    // With oldFolder C:\Host\bin the entry C:\Host matches too, but only as a whole; C:\Host2 does
    // not. The size test comes first so that the subtraction cannot wrap.
    if (oldFolder.size() > kBin.size() && std::string_view(oldFolder).substr(oldFolder.size() - kBin.size()) == kBin)
        return entry == std::string_view(oldFolder).substr(0, oldFolder.size() - kBin.size());
    return false;
}

// The first auto-load entry naming the plug-in: its number and the text
// before "\tledm.eba".
bool FindRegistration(const HostList& autoLoad, uint32_t count, uint32_t& n, std::string& oldFolder) {
    // The loop counts in the caller's n, so on success n is the number of the entry. After a false
    // result n and oldFolder name no registration.
    for (n = 0; n < Walked(count); ++n) {
        std::string value;
        // Removal leaves gaps in the numbering, so a missing number is passed over and does not
        // end the walk.
        if (!autoLoad.ReadString(Numbered("AutoLoadEba", n), value)) continue;
        if (const size_t at = value.find(kEbaFile); at != std::string::npos) {
            oldFolder = value.substr(0, at);
            return true;
        }
    }
    return false;
}

}  // namespace

fs::path HostPathToFs(std::string_view hostPath) {
    std::string s(hostPath);
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // In code page 936 a lead byte and its trail byte form one character. For the pair 95 5C
        // the second byte looks like a backslash; turning it into '/' would spoil the name and
        // split the path. A lead byte at the very end has no trail byte to skip.
        if (c >= 0x81 && c <= 0xFE && i + 1 < s.size())
            ++i;  // a trail byte may equal '\'
        else if (c == '\\')
            s[i] = '/';
    }
    return PathFromCp936(s);
}

BrisgateModel::BrisgateModel(fs::path sourceDir) : m_sourceDir(std::move(sourceDir)) {}

void BrisgateModel::DetectAll() {
    // Starts afresh: earlier ticks are dropped, and afterwards a tick is set only for a row that
    // was found.
    m_checks.fill(0);
    m_autoCadHosts.clear();
    m_caxaHosts.clear();
    m_pluginHosts.clear();
    m_zwcadHosts.clear();
    const auto detect = [this](HostFamily family, size_t rows, bool (*routine)(int, CadHostEntry&),
                               std::vector<CadHostEntry>& list) {
        for (int row = 1; row <= static_cast<int>(rows); ++row) {
            // A new entry for each row, so nothing a failed routine left in it reaches the next
            // one.
            CadHostEntry entry;
            entry.index = row;
            if (!routine(row, entry)) continue;
            list.push_back(entry);
            m_checks[static_cast<size_t>(TickOfRow(family, row))] = 1;
        }
    };
    detect(HostFamily::AutoCad, AutoCadRows().size(), &DetectAutoCad, m_autoCadHosts);
    detect(HostFamily::CaxaModule, CaxaRows().size(), &DetectCaxa, m_caxaHosts);
    detect(HostFamily::Plugin, PluginRows().size(), &DetectPluginHost, m_pluginHosts);
    detect(HostFamily::Zwcad, ZwcadRows().size(), &DetectZwcad, m_zwcadHosts);
}

// One found row that belongs to the box is enough. The lists of the last detection are searched,
// not the ticks, so changing a tick does not alter the answer.
bool BrisgateModel::BoxFound(int box) const {
    const auto in = [box](HostFamily family, const std::vector<CadHostEntry>& list) {
        for (const CadHostEntry& e : list)
            if (BoxOfRow(family, e.index) == box) return true;
        return false;
    };
    return in(HostFamily::AutoCad, m_autoCadHosts) || in(HostFamily::CaxaModule, m_caxaHosts) ||
           in(HostFamily::Plugin, m_pluginHosts) || in(HostFamily::Zwcad, m_zwcadHosts);
}

void BrisgateModel::ApplyChoice() {
    const auto apply = [this](HostFamily family, std::vector<CadHostEntry>& list,
                              void (BrisgateModel::*install)(CadHostEntry&),
                              void (BrisgateModel::*remove)(CadHostEntry&)) {
        // A found host that is not ticked is not left alone: its remove routine runs. Hosts that
        // were not found are not in the list and stay untouched.
        for (CadHostEntry& e : list) {
            const int tick = TickOfRow(family, e.index);
            // A row without a tick of its own, shown by a negative number, gets 0 and so goes to
            // removal.
            e.install = tick >= 0 ? m_checks[static_cast<size_t>(tick)] : 0;
            (this->*(e.install ? install : remove))(e);
        }
    };
    apply(HostFamily::AutoCad, m_autoCadHosts, &BrisgateModel::InstallAutoCad, &BrisgateModel::RemoveAutoCad);
    apply(HostFamily::CaxaModule, m_caxaHosts, &BrisgateModel::InstallCaxaModule, &BrisgateModel::RemoveCaxaModule);
    apply(HostFamily::Plugin, m_pluginHosts, &BrisgateModel::InstallPlugin, &BrisgateModel::RemovePlugin);
    apply(HostFamily::Zwcad, m_zwcadHosts, &BrisgateModel::InstallZwcad, &BrisgateModel::RemoveZwcad);
}

// Reads the whole shipped file before writing, so a source that is missing or too large leaves the
// target as it was. The atomic write keeps a half-copied file from appearing under the final name.
bool BrisgateModel::CopyShipped(const char* sourceName, const std::string& target) const {
    std::string bytes;
    if (!ReadRegular(m_sourceDir / sourceName, bytes)) return false;
    return WriteFileAtomic(HostPathToFs(target), bytes.data(), bytes.size());
}

void BrisgateModel::InstallAutoCad(CadHostEntry& e) {
    if (!UsableLocation(e.location, "support")) return;
    CopyShipped("tltool.vlx", e.location + "\\support\\tltool.vlx");
    // The 64-bit VBA project serves the 64-bit releases from 2014 on.
    const char* project = e.index >= 12 && e.in64BitView == 1 ? "tlqr14.db" : "tlqr.db";
    // This copy decides: if it fails, the start-up text is not edited and the host is not told to
    // load a project that did not arrive. The result of the copy before it is not considered.
    if (!CopyShipped(project, e.location + "\\support\\acad.dvb")) return;
    EditHostText(StartupLisp(e), true, &InstallAutoCadText);
}

void BrisgateModel::RemoveAutoCad(CadHostEntry& e) {
    if (!UsableLocation(e.location, "support")) return;
    DeleteHostFile(e.location + "\\support\\acad.dvb");
    // With false a missing start-up file is not created merely to be cleaned.
    EditHostText(StartupLisp(e), false, &RemoveAutoCadText);
}

void BrisgateModel::InstallZwcad(CadHostEntry& e) {
    if (!UsableLocation(e.location, "support")) return;
    // The shipped file has its own name for this family but is stored as tltool.vlx, the name
    // RemoveZwcad deletes.
    CopyShipped("tlzwtool.vlx", e.location + "\\support\\tltool.vlx");
    if (!CopyShipped("tlzw.db", e.location + "\\support\\zwtl.zvb")) return;
    EditHostText(StartupLisp(e), true, &InstallZwcadText);
}

void BrisgateModel::RemoveZwcad(CadHostEntry& e) {
    if (!UsableLocation(e.location, "support")) return;
    DeleteHostFile(e.location + "\\support\\zwtl.zvb");
    DeleteHostFile(e.location + "\\support\\tltool.vlx");
    EditHostText(StartupLisp(e), false, &RemoveZwcadText);
}

void BrisgateModel::InstallCaxaModule(CadHostEntry& e) {
    const CaxaModulePlace place = CaxaModuleFor(e);
    // Rows without a module for their view are skipped before anything is touched.
    if (!place.source || !UsableLocation(e.location, CaxaSubFolder(e))) return;
    // Whichever source the row names, the module is stored as Virelan.crx, so removal need not
    // know which one was copied.
    if (!CopyShipped(place.source, e.location + place.folder + "Virelan.crx")) return;
    EditHostText(CaxaModuleList(e), true, &InstallCaxaText);
}

void BrisgateModel::RemoveCaxaModule(CadHostEntry& e) {
    const CaxaModulePlace place = CaxaModuleFor(e);
    // Removal copies nothing and tests source only to skip rows that have no module.
    if (!place.source || !UsableLocation(e.location, CaxaSubFolder(e))) return;
    DeleteHostFile(e.location + place.folder + "Virelan.crx");
    EditHostText(CaxaModuleList(e), false, &RemoveCaxaText);
}

// Works in one of two ways. If the auto-load list already names the plug-in, that registration is
// pointed at the present folder and its missing partners in the other two lists are added;
// otherwise a new entry is appended to all three lists. A repeated installation therefore does not
// add a second auto-load entry.
void BrisgateModel::InstallPlugin(CadHostEntry& e) {
    if (!UsableLocation(e.location, "bin")) return;
    const std::string& P = e.location;
    const std::string E = P + "\\bin\\tledm.eba";
    CopyShipped(e.index == 3 ? "tleba07.db" : "tlebaxp.db", E);

    const HostList autoLoad(e.applicationKey + "AutoLoadEba");
    const HostList eba(e.applicationKey + "Eba");
    const HostList ebaPath(e.applicationKey + "EbaPath");
    const auto ebaEntry = [&e](uint32_t m) { return HostList(e.applicationKey + "Eba\\" + Numbered("Eba", m)); };

    uint32_t n = 0;
    std::string oldFolder;
    // oldFolder is read from the registration before the next line overwrites it; the search of
    // the path list below still needs it.
    if (FindRegistration(autoLoad, e.autoLoadCount, n, oldFolder)) {
        autoLoad.WriteString(Numbered("AutoLoadEba", n), E);
        bool found = false;
        for (uint32_t m = 0; m < Walked(e.ebaCount) && !found; ++m) {
            std::string name;
            if (ebaEntry(m).ReadString("Name", name) && name.find("tledm.eba") != std::string::npos) {
                ebaEntry(m).WriteString("Name", E);
                ebaEntry(m).WriteString("Path", P);
                found = true;
            }
        }
        // Numbers start at 0, so the count is also the next free number: with a count of 3 the new
        // entry is Eba3 and EbaNum becomes 4.
        if (!found && CanAppend(e.ebaCount)) {
            eba.WriteDword("EbaNum", e.ebaCount + 1);
            ebaEntry(e.ebaCount).WriteString("Name", E);
            ebaEntry(e.ebaCount).WriteString("Path", P);
        }
        found = false;
        for (uint32_t k = 0; k < Walked(e.ebaPathCount) && !found; ++k) {
            std::string folder;
            if (ebaPath.ReadString(Numbered("EbaPath", k), folder) && FolderEntryMatches(folder, oldFolder)) {
                ebaPath.WriteString(Numbered("EbaPath", k), P);
                found = true;
            }
        }
        if (!found && CanAppend(e.ebaPathCount)) {
            ebaPath.WriteDword("EbaPathNum", e.ebaPathCount + 1);
            ebaPath.WriteString(Numbered("EbaPath", e.ebaPathCount), P);
        }
        return;
    }
    // All three lists are tested before the first write, so one full list cannot leave the plug-in
    // registered in only some of them.
    if (!CanAppend(e.autoLoadCount) || !CanAppend(e.ebaCount) || !CanAppend(e.ebaPathCount)) return;
    autoLoad.WriteString(Numbered("AutoLoadEba", e.autoLoadCount), E);
    autoLoad.WriteDword("AutoLoadEbaNum", e.autoLoadCount + 1);
    eba.WriteDword("EbaNum", e.ebaCount + 1);
    ebaEntry(e.ebaCount).WriteString("Name", E);
    ebaEntry(e.ebaCount).WriteString("Path", P);
    ebaPath.WriteString(Numbered("EbaPath", e.ebaPathCount), P);
    ebaPath.WriteDword("EbaPathNum", e.ebaPathCount + 1);
}

void BrisgateModel::RemovePlugin(CadHostEntry& e) {
    if (!UsableLocation(e.location, "bin")) return;
    // The file goes first, so it is deleted even when the registry holds no registration.
    DeleteHostFile(e.location + "\\bin\\tledm.eba");
    const HostList autoLoad(e.applicationKey + "AutoLoadEba");
    const HostList ebaPath(e.applicationKey + "EbaPath");
    uint32_t n = 0;
    std::string oldFolder;
    // Without an auto-load entry there is no old folder to recognise the path entry by, so the
    // lists are left alone.
    if (!FindRegistration(autoLoad, e.autoLoadCount, n, oldFolder)) return;
    // The host's lists keep their counts and the gaps; nothing is renumbered.
    autoLoad.Delete(Numbered("AutoLoadEba", n));
    for (uint32_t m = 0; m < Walked(e.ebaCount); ++m) {
        const HostList entry(e.applicationKey + "Eba\\" + Numbered("Eba", m));
        std::string name;
        if (entry.ReadString("Name", name) && name.find("tledm.eba") != std::string::npos) {
            entry.Delete("Name");
            entry.Delete("Path");
            // Only the first match is cleared, just as installation updates only the first one.
            break;
        }
    }
    for (uint32_t k = 0; k < Walked(e.ebaPathCount); ++k) {
        std::string folder;
        // Compared with the folder taken from the registration, not with e.location, so an entry
        // written for an earlier folder is found as well.
        if (ebaPath.ReadString(Numbered("EbaPath", k), folder) && FolderEntryMatches(folder, oldFolder)) {
            ebaPath.Delete(Numbered("EbaPath", k));
            break;
        }
    }
}

}  // namespace sparvik::brisgate
