#include "comm/ftp_account.h"

#include <algorithm>
#include <charconv>
#include <semaphore>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "config/ftp_password.h"
#include "core/archive.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace sparvik {

namespace {

// Each check costs about 0.1 s and 64 MB; a burst of logins must not take
// the memory of the machine.
std::counting_semaphore<2> g_passwordChecks(2);

constexpr size_t kMinDirectoryRecord = 2 + 7 * 4;

bool IsLead936(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        const size_t j = path.find('/', i);
        const size_t end = j == std::string_view::npos ? path.size() : j;
        if (end > i) out.emplace_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

std::string JoinVirtual(const std::vector<std::string>& parts, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += "/" + parts[i];
    return s.empty() ? "/" : s;
}

// A component that is nothing but a name: no NUL (which would cut the
// path the system sees), nothing the system treats as a step, and no name
// of an upload still under way.
bool PlainComponent(const std::string& c) {
    return !c.empty() && c != "." && c != ".." && c.find('\0') == std::string::npos && !IsFtpUploadTemp(c);
}

// "." and ".." taken away lexically on a virtual path. clamp: ".." above
// "/" stays at "/" (CWD); otherwise such a path is refused.
bool CollapseDots(std::vector<std::string>& parts, bool clamp) {
    std::vector<std::string> out;
    for (auto& c : parts) {
        if (c == ".") continue;
        if (c == "..") {
            if (out.empty()) {
                if (!clamp) return false;
                continue;
            }
            out.pop_back();
            continue;
        }
        if (c.find('\0') != std::string::npos) return false;
        out.push_back(std::move(c));
    }
    parts = std::move(out);
    return true;
}

// The absolute virtual components of name, taken from current when name is
// relative; false when the name climbs above "/". The name is normalised
// here and only here: every spelling of the root ("/", "\\", "//") stays
// absolute. current is a path this account made, absolute already.
bool AbsoluteComponents(std::string_view current, std::string_view name, bool clamp, std::vector<std::string>& parts) {
    const std::string n = NormaliseFtpPath(name);
    if (!n.empty() && n[0] == '/') {
        parts = SplitComponents(n);
    } else {
        parts = SplitComponents(current);
        for (auto& c : SplitComponents(n)) parts.push_back(std::move(c));
    }
    return CollapseDots(parts, clamp);
}

fs::path Normal(const fs::path& p) {
    fs::path n = p.lexically_normal();
    std::string s = n.generic_string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

// The entry of folder that is the wire name, as a listing shows the names
// stored there (UTF-8 names in CP936, GBK bytes from Windows media as they
// are): the exact name when it exists, else one that differs only in ASCII
// case (the smallest, so the answer does not depend on the order the system
// lists them in); empty when none.
fs::path FindEntry(const fs::path& folder, std::string_view wireName) {
    std::error_code ec;
    const fs::path exact = PathInFolder(folder, wireName);
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    const std::string want = FtpLowerName(wireName);
    std::string best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string have = it->path().filename().native();
        if (FtpLowerName(PathToCp936(it->path().filename())) == want && (best.empty() || have < best)) best = have;
    }
    return best.empty() ? fs::path() : folder / best;
}

bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool ExistsAtAll(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

struct Resolution {
    int result = kFtpNotFound;
    CDirectory entry;
    fs::path pc;
    fs::path root;  // the governing entry's own folder
};

void Append(std::string& s, std::string_view a) { s.append(a.data(), a.size()); }

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Two(std::string& s, int v) {
    s += static_cast<char>('0' + (v / 10) % 10);
    s += static_cast<char>('0' + v % 10);
}

std::time_t WriteTime(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) return 0;
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::system_clock::to_time_t(sys);
}

}  // namespace

// ---- stored form -----------------------------------------------------------

void CDirectory::Serialize(ArchiveWriter& ar) const {
    ar.WriteString(m_strPath);
    ar.WriteString(m_strAlias);
    for (int32_t v : {m_bAllowDownload, m_bAllowUpload, m_bAllowRename, m_bAllowDelete, m_bAllowCreateDir,
                      m_bIsHomeDir, m_nSpare})
        ar.WriteI32(v);
}

void CDirectory::Serialize(ArchiveReader& ar) {
    m_strPath = ar.ReadString();
    m_strAlias = ar.ReadString();
    for (int32_t* v : {&m_bAllowDownload, &m_bAllowUpload, &m_bAllowRename, &m_bAllowDelete, &m_bAllowCreateDir,
                       &m_bIsHomeDir, &m_nSpare})
        *v = ar.ReadI32();
}

void CUser::Serialize(ArchiveWriter& ar) const {
    ar.WriteString(m_strName);
    ar.WriteString(m_strPassword);
    ar.WriteI32(m_nFlags);
    ar.WriteI32(static_cast<int32_t>(m_arrDirectories.size()));
    for (const auto& d : m_arrDirectories) d.Serialize(ar);
}

void CUser::Serialize(ArchiveReader& ar) {
    m_strName = ar.ReadString();
    // A clear password of an older list is protected as it is read.
    m_strPassword = AdoptStoredFtpPassword(ar.ReadString());
    m_nFlags = ar.ReadI32();
    const size_t n = ar.ReadCount(kMinDirectoryRecord);
    std::vector<CDirectory> dirs(n);
    for (auto& d : dirs) d.Serialize(ar);
    m_arrDirectories = std::move(dirs);
}

namespace {

// A hash of this program's own cost parameters that no typed text matches
// in practice: the stand-in checked when no account is in question.
const std::string& StandInHash() {
    static const std::string hash = [] {
        try {
            return ProtectFtpPassword("\x01no account\x02");
        } catch (...) {
            return std::string();
        }
    }();
    return hash;
}

bool NameAndAddressFit(const CUser& u, std::string_view name, std::string_view address) {
    if (u.m_strName.empty() && u.m_strAddress.empty()) return false;
    if (!u.m_strName.empty() && u.m_strName != name) return false;
    return u.m_strAddress.empty() || u.m_strAddress == address;
}

bool CheckedHash(std::string_view stored, std::string_view password) {
    g_passwordChecks.acquire();
    bool ok = false;
    try {
        ok = CheckFtpPassword(stored, password);
    } catch (...) {
        ok = false;
    }
    g_passwordChecks.release();
    return ok;
}

}  // namespace

// ---- login -----------------------------------------------------------------

bool CUser::Matches(std::string_view name, std::string_view password, std::string_view address) const {
    if (!NameAndAddressFit(*this, name, address)) return false;
    if (m_strPassword.empty()) return !m_strAddress.empty();
    // A protected value never stands for the empty password.
    if (password.empty()) return false;
    return CheckedHash(m_strPassword, password);
}

bool FtpCheckWithoutPassword(const std::vector<CUser>& users, std::string_view name, std::string_view address,
                             CUser& matched) {
    for (const auto& u : users)
        if (NameAndAddressFit(u, name, address) && u.m_strPassword.empty() && !u.m_strAddress.empty()) {
            matched = u;
            return true;
        }
    return false;
}

bool FtpCheckPassword(const std::vector<CUser>& users, std::string_view name, std::string_view password,
                      std::string_view address, CUser& matched) {
    if (FtpCheckWithoutPassword(users, name, address, matched)) return true;
    const CUser* candidate = nullptr;
    for (const auto& u : users)
        if (NameAndAddressFit(u, name, address) && !u.m_strPassword.empty()) {
            candidate = &u;
            break;
        }
    // One hash, always: the same work for a name that exists and one that
    // does not, and for an empty password.
    const bool ok = CheckedHash(candidate ? std::string_view(candidate->m_strPassword) : StandInHash(),
                               password.empty() ? std::string_view("\x01") : password);
    if (!candidate || password.empty() || !ok) return false;
    matched = *candidate;
    return true;
}

namespace {

int64_t DoublingDelay(int64_t steps) {
    if (steps <= 0) return 0;
    int64_t d = FtpLoginThrottle::kFirstDelayMs;
    for (int64_t i = 1; i < steps && d < FtpLoginThrottle::kLongestDelayMs; ++i) d *= 2;
    return std::min(d, FtpLoginThrottle::kLongestDelayMs);
}

}  // namespace

int64_t FtpLoginThrottle::DelayMs(const std::string& address, Clock::time_point now) {
    return DoublingDelay(Failures(address, now));
}

int64_t FtpLoginThrottle::GlobalDelayMs(Clock::time_point now) {
    std::lock_guard lock(m_lock);
    while (!m_recent.empty() && now - m_recent.front() > kForget) m_recent.pop_front();
    return DoublingDelay(static_cast<int64_t>(m_recent.size()) - kGlobalBudget);
}

int64_t FtpLoginThrottle::DelayMs(const std::string& address, bool controller, Clock::time_point now) {
    const int64_t own = DelayMs(address, now);
    return controller ? own : std::max(own, GlobalDelayMs(now));
}

bool FtpIsControllerLogin(const std::vector<CUser>& users, std::string_view name, std::string_view address) {
    return std::any_of(users.begin(), users.end(), [&](const CUser& u) {
        return !u.m_strAddress.empty() && u.m_strAddress == address && (u.m_strName.empty() || u.m_strName == name);
    });
}

bool FtpIsControllerAddress(const std::vector<CUser>& users, std::string_view address) {
    return !address.empty() && std::any_of(users.begin(), users.end(),
                                           [&](const CUser& u) { return u.m_strAddress == address; });
}

int FtpLoginThrottle::Failures(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_lock);
    const auto it = m_byAddress.find(address);
    if (it == m_byAddress.end()) return 0;
    if (now - it->second.last > kForget) {
        m_byAddress.erase(it);
        return 0;
    }
    return it->second.failures;
}

void FtpLoginThrottle::Failed(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_lock);
    // Old entries go first, so that many addresses cannot fill the memory.
    if (m_byAddress.size() >= 4096)
        std::erase_if(m_byAddress, [&](const auto& e) { return now - e.second.last > kForget; });
    if (m_byAddress.size() >= 4096) m_byAddress.erase(m_byAddress.begin());
    Entry& e = m_byAddress[address];
    if (e.failures > 0 && now - e.last > kForget) e.failures = 0;
    e.failures = std::min(e.failures + 1, 1000);
    e.last = now;
    while (!m_recent.empty() && now - m_recent.front() > kForget) m_recent.pop_front();
    // Enough to reach the longest wait; the memory stays small.
    if (m_recent.size() >= static_cast<size_t>(kGlobalBudget) + 64) m_recent.pop_front();
    m_recent.push_back(now);
}

void FtpLoginThrottle::Succeeded(const std::string& address) {
    std::lock_guard lock(m_lock);
    m_byAddress.erase(address);
}

// ---- paths -----------------------------------------------------------------

std::string NormaliseFtpPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (IsLead936(static_cast<unsigned char>(c)) && i + 1 < path.size()) {
            out += c;
            out += path[++i];
            continue;
        }
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // "/" itself stays: an empty result would read as a relative name.
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string FtpVirtualPath(std::string_view current, std::string_view name) {
    std::vector<std::string> parts;
    if (!AbsoluteComponents(current, name, false, parts)) return {};
    return JoinVirtual(parts, parts.size());
}

bool FtpStationMayReplace(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    // The owner's write bit counts even for a user whom the mode does not
    // bind (root): a program someone made read-only stays as it is.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(file.c_str(), W_OK) != 0) return false;
    // A replaced program keeps its owner; only root can give a new file
    // another user's.
    return st.st_uid == ::geteuid() || ::geteuid() == 0;
}

bool FtpNameDecodes(std::string_view name) {
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    // CP936 has no character of its own for U+FFFD: text that comes back
    // unchanged from a round trip decoded without a replacement.
    return Utf8ToCp936(Cp936ToUtf8(name)) == name;
}

bool IsFtpUploadTemp(std::string_view fileName) {
    const std::string_view prefix(kFtpUploadPrefix);
    return fileName.size() >= prefix.size() && EqualNoCase(fileName.substr(0, prefix.size()), prefix);
}

std::string FtpLowerName(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (IsLead936(c) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        out[i] = LowerAscii(out[i]);
    }
    return out;
}

bool FtpPathUnder(const fs::path& p, const fs::path& root) {
    auto pi = p.begin();
    for (auto ri = root.begin(); ri != root.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

bool FtpPathContained(const fs::path& p, const fs::path& root) {
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) return false;
    // The longest part of p that is there (links themselves count: a
    // dangling link must not be taken as a name still to be created).
    fs::path existing = Normal(p);
    std::vector<fs::path> tail;
    while (!existing.empty() && existing != existing.root_path() && !ExistsAtAll(existing)) {
        tail.push_back(existing.filename());
        existing = existing.parent_path();
    }
    fs::path real = fs::canonical(existing, ec);
    if (ec) return false;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (*it == "." || *it == "..") return false;
        real /= *it;
    }
    return FtpPathUnder(Normal(real), Normal(realRoot));
}

bool CUser::PathExists(const fs::path& path, bool folder) { return folder ? IsFolder(path) : IsFile(path); }

namespace {

Resolution ResolveComponents(const CUser& user, const std::vector<std::string>& parts) {
    Resolution r;
    const CDirectory* home = nullptr;
    for (const auto& d : user.m_arrDirectories)
        if (d.m_bIsHomeDir) {
            home = &d;
            break;
        }
    if (!home) {
        r.result = kFtpNoPermission;
        return r;
    }
    fs::path path = Normal(PathFromCp936(home->m_strPath));
    for (const auto& c : parts) {
        if (!PlainComponent(c)) return r;
        const fs::path found = FindEntry(path, c);
        if (!found.empty() && (IsFolder(found) || IsFile(found))) {
            path = found;
            continue;
        }
        const CDirectory* alias = nullptr;
        for (const auto& d : user.m_arrDirectories)
            if (!d.m_bIsHomeDir && !d.m_strAlias.empty() && EqualNoCase(d.m_strAlias, c)) {
                alias = &d;
                break;
            }
        if (!alias) return r;
        path = Normal(PathFromCp936(alias->m_strPath));
    }
    if (path.empty()) return r;
    // The governing entry: the first whose folder is the path or the
    // nearest folder above it.
    bool own = true;
    for (fs::path level = path; !level.empty(); level = level.parent_path()) {
        for (const auto& d : user.m_arrDirectories) {
            const fs::path dp = Normal(PathFromCp936(d.m_strPath));
            if (!dp.empty() && dp == level) {
                r.entry = d;
                if (!own) r.entry.m_bIsHomeDir = 0;
                r.entry.m_strPath = PathToCp936(path);
                r.root = dp;
                r.pc = path;
                // Links inside a shared folder must not lead out of it.
                r.result = FtpPathContained(path, dp) ? kFtpAllowed : kFtpNoPermission;
                return r;
            }
        }
        if (level == level.root_path()) break;
        own = false;
    }
    r.result = kFtpNoPermission;
    return r;
}

bool RightFor(const CDirectory& d, int mode) {
    switch (mode) {
        case kFtpDownload: return d.m_bAllowDownload != 0;
        case kFtpUpload: return d.m_bAllowUpload != 0;
        case kFtpRename: return d.m_bAllowRename != 0;
        case kFtpDelete: return d.m_bAllowDelete != 0;
        case kFtpCreateFolder: return d.m_bAllowCreateDir != 0;
        case kFtpList: return true;
        default: return false;
    }
}

}  // namespace

int CUser::ResolvePath(std::string_view virtualPath, CDirectory& entry, fs::path& pcPath) const {
    Resolution r = ResolveComponents(*this, SplitComponents(NormaliseFtpPath(virtualPath)));
    if (r.result == kFtpAllowed) {
        entry = r.entry;
        pcPath = r.pc;
    }
    return r.result;
}

int CUser::ChangeDirectory(std::string& current, std::string& requested) const {
    std::vector<std::string> parts;
    // Nothing left of the name is the root, as "/" is.
    AbsoluteComponents(current, NormaliseFtpPath(requested).empty() ? std::string_view("/") : requested, true, parts);
    requested = JoinVirtual(parts, parts.size());
    const Resolution r = ResolveComponents(*this, parts);
    if (r.result != kFtpAllowed) return r.result;
    if (!r.entry.m_bAllowDownload) return kFtpNoPermission;
    if (!IsFolder(r.pc)) return kFtpNotFound;
    current = requested;
    return kFtpAllowed;
}

bool CUser::AllowsFileType(const fs::path& file) const {
    if (m_arrFileTypes.empty()) return true;
    const std::string name = PathToCp936(file.filename());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    return std::any_of(m_arrFileTypes.begin(), m_arrFileTypes.end(),
                       [&](const std::string& t) { return EqualNoCase(t, ext); });
}

int CUser::ResolveFilePath(std::string_view current, std::string_view name, int mode, fs::path& pcPath,
                           std::string* virtualPath) const {
    pcPath.clear();
    if (NormaliseFtpPath(name).empty()) return kFtpNotFound;
    std::vector<std::string> parts;
    if (!AbsoluteComponents(current, name, false, parts)) return kFtpNoPermission;
    if (parts.empty()) return kFtpNotFound;
    const std::string fileName = parts.back();
    parts.pop_back();
    // The files of uploads still under way belong to their sessions.
    if (IsFtpUploadTemp(fileName)) return kFtpNoPermission;
    const Resolution r = ResolveComponents(*this, parts);
    if (r.result != kFtpAllowed) return r.result;
    fs::path target = FindEntry(r.pc, fileName);
    if (target.empty()) target = r.pc / PathFromCp936(fileName);
    if (!FtpPathContained(target, r.root)) return kFtpNoPermission;
    pcPath = target;
    // A rename target that is not there yet still needs the right of the
    // folder it would land in.
    if (mode == kFtpRename && !RightFor(r.entry, mode)) return kFtpNoPermission;
    // A name that a file would get must be one of the allowed types, also
    // when no such file exists yet.
    if ((mode == kFtpRename || mode == kFtpUpload) && !AllowsFileType(target)) return kFtpNoPermission;
    const bool exists = IsFile(target);
    if (!exists) {
        // An upload may not replace a folder, nor a link that leads nowhere.
        if (mode != kFtpUpload || ExistsAtAll(target)) return kFtpNotFound;
    } else if (mode == kFtpUpload && (!r.entry.m_bAllowDelete || !FtpStationMayReplace(target))) {
        return kFtpNoPermission;
    }
    if (!RightFor(r.entry, mode)) return kFtpNoPermission;
    if (mode != kFtpList && !AllowsFileType(target)) return kFtpNoPermission;
    if (mode == kFtpList && virtualPath) {
        const std::string folder = JoinVirtual(parts, parts.size());
        *virtualPath = (folder == "/" ? "" : folder) + "/" + fileName;
    }
    return kFtpAllowed;
}

int CUser::ResolveDirectoryPath(std::string_view current, std::string_view name, int mode, fs::path& pcPath) const {
    pcPath.clear();
    if (name.empty()) return kFtpNotFound;
    std::vector<std::string> parts;
    if (!AbsoluteComponents(current, name, false, parts)) return kFtpNoPermission;
    // "/" itself is the account's root: there is nothing to rename or
    // remove, and it exists.
    if (parts.empty()) return mode == kFtpCreateFolder ? kFtpAllowed : kFtpNotFound;
    std::vector<std::string> rest{parts.back()};
    parts.pop_back();
    Resolution r = ResolveComponents(*this, parts);
    while (mode == kFtpCreateFolder && r.result == kFtpNotFound && !parts.empty()) {
        rest.insert(rest.begin(), parts.back());
        parts.pop_back();
        r = ResolveComponents(*this, parts);
    }
    if (r.result != kFtpAllowed) return r.result;
    if (mode != kFtpDelete && mode != kFtpRename && mode != kFtpCreateFolder) return kFtpNoPermission;
    if (!RightFor(r.entry, mode)) return kFtpNoPermission;
    // No folder may be made or named with the name of an upload.
    for (const auto& c : rest)
        if (IsFtpUploadTemp(c)) return kFtpNoPermission;
    fs::path target = r.pc;
    for (size_t i = 0; i < rest.size(); ++i) {
        fs::path next = FindEntry(target, rest[i]);
        if (next.empty()) next = target / PathFromCp936(rest[i]);
        target = next;
    }
    if (!FtpPathContained(target.parent_path(), r.root) || !FtpPathContained(target, r.root))
        return kFtpNoPermission;
    pcPath = target;
    return IsFolder(target) ? kFtpAllowed : kFtpNotFound;
}

// ---- listing ---------------------------------------------------------------

std::string CUser::FormatListTime(std::time_t written, std::time_t now) {
    std::tm tm{};
    localtime_r(&written, &tm);
    const long long age = (static_cast<long long>(now) - static_cast<long long>(written)) / 86400;
    std::string s = " ";
    s += kMonths[std::clamp(tm.tm_mon, 0, 11)];
    s += ' ';
    Two(s, tm.tm_mday);
    s += ' ';
    if (age <= 356) {
        Two(s, tm.tm_hour);
        s += ':';
        Two(s, tm.tm_min);
    } else {
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, tm.tm_year + 1900);
        s.append(buf, res.ptr);
    }
    s += ' ';
    return s;
}

namespace {

void AppendLine(std::string& out, bool folder, uint64_t size, std::time_t written, std::time_t now,
                std::string_view name) {
    Append(out, folder ? "drwx------" : "-rwx------");
    Append(out, " 1 user group ");
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, size);
    const size_t len = static_cast<size_t>(res.ptr - buf);
    if (len < 14) out.append(14 - len, ' ');
    out.append(buf, len);
    Append(out, CUser::FormatListTime(written, now));
    Append(out, name);
    Append(out, "\r\n");
}

}  // namespace

int CUser::GetDirectoryListing(std::string_view virtualPath, std::string& text, std::time_t now) const {
    text.clear();
    std::vector<std::string> parts = SplitComponents(NormaliseFtpPath(virtualPath));
    if (!CollapseDots(parts, false)) return kFtpNoPermission;
    const Resolution r = ResolveComponents(*this, parts);
    if (r.result != kFtpAllowed) return r.result;
    if (!r.entry.m_bAllowDownload) return kFtpNoPermission;
    std::error_code ec;
    if (IsFolder(r.pc)) {
        struct Item {
            std::string name;
            bool folder;
            uint64_t size;
            std::time_t written;
        };
        std::vector<Item> items;
        for (fs::directory_iterator it(r.pc, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::error_code e2;
            if (it->is_symlink(e2) && !FtpPathContained(p, r.root)) continue;
            const bool folder = it->is_directory(e2);
            if (!folder && !it->is_regular_file(e2)) continue;
            if (!folder && !AllowsFileType(p)) continue;
            if (IsFtpUploadTemp(p.filename().native())) continue;
            const uint64_t size = folder ? 0 : it->file_size(e2);
            items.push_back({PathToCp936(p.filename()), folder, e2 ? 0 : size, WriteTime(p)});
        }
        // In the order a case-blind file system lists them.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            const std::string fa = FtpLowerName(a.name), fb = FtpLowerName(b.name);
            return fa != fb ? fa < fb : a.name < b.name;
        });
        text.reserve(items.size() * 64);
        for (const auto& i : items) AppendLine(text, i.folder, i.size, i.written, now, i.name);
        if (r.entry.m_bIsHomeDir) {
            for (const auto& d : m_arrDirectories) {
                if (d.m_bIsHomeDir || d.m_strAlias.empty()) continue;
                const fs::path dp = PathFromCp936(d.m_strPath);
                if (!IsFolder(dp)) continue;
                AppendLine(text, true, 0, WriteTime(dp), now, d.m_strAlias);
            }
        }
    } else if (IsFile(r.pc) && AllowsFileType(r.pc)) {
        AppendLine(text, false, fs::file_size(r.pc, ec), WriteTime(r.pc), now, PathToCp936(r.pc.filename()));
    }
    return kFtpAllowed;
}

// ---- account list ----------------------------------------------------------

void CFtpAccountList::GetUsers(std::vector<CUser>& out) const {
    std::lock_guard lock(m_lock);
    out.insert(out.end(), m_arrUsers.begin(), m_arrUsers.end());
}

void CFtpAccountList::SetUsers(std::vector<CUser> users) {
    std::lock_guard lock(m_lock);
    m_arrUsers = std::move(users);
}

size_t CFtpAccountList::Size() const {
    std::lock_guard lock(m_lock);
    return m_arrUsers.size();
}

}  // namespace sparvik
