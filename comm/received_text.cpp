/*
 * Turns a text received from a device into a ReceivedResult, either the request of a signal
 * program or a program written to the save folder. ProcessReceivedText works from the copied
 * ReceiveSettings and changes no tile or queue; ApplyReceivedResult then carries the result over
 * to the tile, the send queue, the log and the timers. What it leaves in the tile (job, path, line
 * range, list header) is what SignalAnswerText later builds the answer from, so the two must agree
 * on the job numbers. Names and paths are held as CP936 and become file system paths just where a
 * file is touched.
 */
#include "comm/received_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "comm/comm_context.h"
#include "comm/program_conversion.h"
#include "comm/request_encoding.h"
#include "comm/send_engine.h"
#include "comm/tile_panel.h"
#include "config/device_info.h"
#include "config/device_program_text.h"
#include "config/device_param_edit.h"
#include "config/log_file.h"
#include "config/system_info.h"
#include "core/code_dialect.h"
#include "core/program_loader.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {

namespace fs = std::filesystem;

namespace {

std::string Fmt(const char8_t* format, std::initializer_list<LogArg> args) {
    const std::string f = Cp936(format);
    return CLogFile::FormatMessage(f.c_str(), args);
}

// Folds ASCII letters alone and does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The search goes on behind each match in the old text, so a replacement is not searched again:
// "a" to "aa" ends after one pass. An empty search text would match everywhere and is refused.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty() || text.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out.append(to);
    }
    out.append(text, pos);
    text.swap(out);
}

// Splits at blanks first and decodes escapes afterwards, so whatever an escape yields stays inside
// its word. Runs of blanks give no empty words, which keeps the from and to lists of Execute in
// step by index.
std::vector<std::string> Words(const std::string& list) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && list[i] == ' ') ++i;
        const size_t b = i;
        while (i < list.size() && list[i] != ' ') ++i;
        if (i > b) out.push_back(ParseEscapedString(std::string_view(list).substr(b, i - b)));
    }
    return out;
}

// The text after pos up to the next "\r\n" or ")", whichever comes first.
std::string FieldAfter(const std::string& r, size_t pos) {
    // npos is the largest size_t, so std::min picks the delimiter that exists when the other is
    // missing; with neither, the field runs to the end of the text.
    size_t end = std::min(r.find("\r\n", pos), r.find(')', pos));
    if (end == std::string::npos) end = r.size();
    return r.substr(pos, end - pos);
}

// The result 0 stands for "no limit given": an empty or missing trigger, a field that does not
// start with a number, a number too large for int (from_chars then leaves n alone) and a negative
// one all end there. With the trigger "N", "N120)" gives 120.
int NumberAfter(const std::string& r, const std::string& trigger) {
    if (trigger.empty()) return 0;
    const size_t t = r.find(trigger);
    if (t == std::string::npos) return 0;
    const std::string field = FieldAfter(r, t + trigger.size());
    int n = 0;
    std::from_chars(field.data(), field.data() + field.size(), n);
    return std::max(n, 0);
}

// The line that names the program: the first one that holds more than "%"
// and blanks. A signal name counts only there, so a real program that
// merely mentions the name somewhere is still saved.
bool IsProgramNameLine(const std::string& r, const std::string& name) {
    // A signal left unconfigured must match nothing; without this test an empty name would match
    // any first line that begins with a sign such as "(".
    if (name.empty()) return false;
    size_t pos = 0;
    while (pos < r.size()) {
        size_t end = r.find("\r\n", pos);
        if (end == std::string::npos) end = r.size();
        std::string_view line(r.data() + pos, end - pos);
        while (!line.empty() && (line.front() == ' ' || line.front() == '%' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.empty()) {
            if (line.substr(0, name.size()) != name) return false;
            if (line.size() == name.size()) return true;
            const auto next = static_cast<unsigned char>(line[name.size()]);
            // The name must end as a word: "O100" is found in "O100(TEST)" but not in "O1001".
            return !((next >= '0' && next <= '9') || (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z'));
        }
        pos = end + 2;
    }
    return false;
}

// A name that stays one plain entry inside its folder.
bool IsSafeComponent(const std::string& name) {
    // The name becomes a single path element, so separators, a drive colon, control characters and
    // the two dot entries are refused. Save then uses the device's name instead.
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':') return false;
    }
    // Names the other platform reserves for devices.
    std::string stem = name.substr(0, name.find('.'));
    // The stem ends at the first dot, because "con.nc" is reserved just as "con" is; lower case
    // makes "CON" match the table.
    std::transform(stem.begin(), stem.end(), stem.begin(), [](char c) { return Lower(c); });
    static const char* reserved[] = {"con", "prn", "aux", "nul"};
    for (const char* r : reserved)
        if (stem == r) return false;
    if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9')
        return false;
    // Bytes that are no CP936 text would be saved under another name than
    // the one logged and shown.
    return PathToCp936(PathFromCp936(name)) == name;
}

// Replaces instead of refusing, so there is always a usable folder or file name: "A/B:1" becomes
// "A_B_1", and an empty name or a dot entry becomes "device".
std::string SafeDeviceName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 32 || ch == '/' || ch == '\\' || ch == ':') ? '_' : ch;
    }
    if (out.empty() || out == "." || out == "..") out = "device";
    return out;
}

// symlink_status looks at the link itself, so a link whose target is gone still counts as a taken
// name.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// name, or name with "_1", "_2", ... before its extension: the first that
// is free in the folder.
std::string FreeName(const fs::path& folder, const std::string& name) {
    // The number goes before the last dot: with "a.b.nc" taken, "a.b_1.nc" is tried next. A name
    // whose only dot is its first character has no extension here and gets the number at its end.
    if (!Exists(folder / PathFromCp936(name))) return name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string{} : name.substr(dot);
    for (int k = 1;; ++k) {
        std::string candidate = stem + "_" + std::to_string(k) + ext;
        if (!Exists(folder / PathFromCp936(candidate))) return candidate;
    }
}

// Keeps CR, LF and the bytes 32 to 126. Tabs go, and so do the bytes from 0x80 up, hence most
// CP936 characters lose at least their lead byte.
void StripOther(std::string& r) {
    std::erase_if(r, [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return !(c == 10 || c == 13 || (c >= 32 && c <= 126));
    });
}

// The first run of line-end bytes, cut at three, shows what the device uses: "\n\n" means a single
// LF twice, "\r\n\r" a CRLF with the start of the next one. That ending is then replaced in the
// whole text, since the name line, the fields and the line filters rely on "\r\n".
void NormaliseLineEnds(std::string& r) {
    const size_t i = r.find_first_of("\r\n");
    if (i == std::string::npos) return;
    size_t n = 0;
    while (n < 3 && i + n < r.size() && (r[i + n] == '\r' || r[i + n] == '\n')) ++n;
    std::string run = r.substr(i, n);
    std::string le;
    if (run.size() >= 2 && run[0] == run[1])
        le = run.substr(0, 1);
    else if (run.size() == 3 && run[0] == run[2])
        le = run.substr(0, 2);
    else
        le = run;
    if (le != "\r\n") ReplaceAll(r, le, "\r\n");
}

// Gives the extension without its dot, since Execute puts one in itself: ".NC" becomes "NC". With
// none configured, the dialect decides between "3b" and "nc".
std::string ProgramExtension(const ReceiveSettings& s) {
    std::string x = s.suffix;
    while (!x.empty() && x.front() == '.') x.erase(0, 1);
    if (!x.empty()) return x;
    return Is3BDialect(s.codeType) ? "3b" : "nc";
}

// A file that cannot be opened reads as empty. The last, partly filled block ends the stream but
// still counts through gcount, and since whole blocks are added, the overshoot beyond the cap is
// cut at the end.
std::string ReadFileCapped(const fs::path& p, size_t cap) {
    std::ifstream in(p, std::ios::binary);
    std::string out;
    if (!in) return out;
    char buf[65536];
    while (in && out.size() < cap) {
        in.read(buf, sizeof buf);
        out.append(buf, static_cast<size_t>(in.gcount()));
    }
    if (out.size() > cap) out.resize(cap);
    return out;
}

// 64 MiB; a longer requested file is cut at this length both when stored and when sent as an
// answer.
constexpr size_t kProgramCap = size_t{64} << 20;

// Answers a signal by choosing a job: 0 sends the found file, 1 stores it, 2 lists the search
// folder, 3 reports that no file matched and 4 that the signal named no program. A list request
// needs no name, so its case is settled before the search.
void Execute(std::string r, const ReceiveSettings& s, ReceivedResult& out) {
    const fs::path& f = s.searchFolder;
    if (!s.replaceFrom.empty()) {
        const auto from = Words(s.replaceFrom), to = Words(s.replaceTo);
        // The words pair up by position; a from word without a partner is deleted. This comes
        // before blanks and semicolons are removed, so the words are compared with the text as the
        // device wrote it.
        for (size_t i = 0; i < from.size(); ++i) ReplaceAll(r, from[i], i < to.size() ? to[i] : std::string{});
    }
    // After this "O 12 ;" reads "O12", so the name and the line numbers can be taken up to the
    // next ")" or line end without trimming.
    std::erase_if(r, [](char c) { return c == ' ' || c == ';'; });
    std::string name;
    if (!s.nameTrigger.empty()) {
        const size_t t = r.find(s.nameTrigger);
        if (t != std::string::npos) name = FieldAfter(r, t + s.nameTrigger.size());
    }
    // The folder itself is the request path of a list job; the listing is made later, in
    // SignalAnswerText.
    auto list = [&] {
        out.requestPath = PathToCp936(f);
        out.job = 2;
        out.armTimer3 = true;
    };
    if (name.empty()) {
        if (out.kind == 2) {
            out.listHeader.clear();
            out.setListHeader = true;
            return list();
        }
        out.job = 4;
        out.armTimer3 = true;
        out.logs.push_back(Cp936(u8"信号程序错误"));
        return;
    }
    if (out.kind == 2) {
        out.listHeader = name;
        out.setListHeader = true;
        return list();
    }
    const std::string ext = ProgramExtension(s);
    const std::string wanted = name + "." + ext;
    std::string found;
    std::error_code ec;
    // The wanted name is just compared with the entries of the folder and never joined to a path,
    // so one holding a separator finds nothing. The entry's own spelling is kept, because the
    // comparison ignores case and a case-sensitive file system needs the exact name.
    for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec)) continue;
        const std::string entry = PathToCp936(it->path().filename());
        if (EqualNoCase(entry, wanted)) {
            found = entry;
            break;
        }
    }
    if (found.empty()) {
        out.job = 3;
        out.listHeader = name;
        out.setListHeader = true;
        out.armTimer3 = true;
        out.logs.push_back(Fmt(u8"执行信号程序找不到匹配的程序%s", {name}));
        return;
    }
    out.startLine = NumberAfter(r, s.startLineTrigger);
    out.endLine = NumberAfter(r, s.endLineTrigger);
    const std::string path = PathToCp936(f / PathFromCp936(found));
    if (out.kind == 0) {
        out.requestPath = path;
        out.job = 0;
        out.armTimer3 = true;
    } else if (s.transferMode == kTransferSerialDnc) {
        out.job = 1;
        out.store = true;
        out.storePath = path;
        out.storePayload = ReadFileCapped(f / PathFromCp936(found), kProgramCap);
        out.logs.push_back(Fmt(u8"执行信号程序,开始送存程序,数据长度%d字节,路径%s",
                               {static_cast<int64_t>(out.storePayload.size()), path}));
    }
}

// Works in a fixed order: judge completeness on the text as it came, find a free name, then cut
// and filter, and write last. Judging after the filters could miss an end that they had removed.
void Save(std::string r, std::string name, bool trailerFound, const ReceiveSettings& s, ReceivedResult& out) {
    const fs::path& folder = s.saveFolder;
    // Looked at before the filters below cut anything: what the device sent.
    const bool endTriggerFound = !s.endTrigger.empty() && r.find(s.endTrigger) != std::string::npos;
    // A text is set apart only when the setting asks for it and all three proofs of an end are
    // missing: the trailer, the end trigger and the dialect's own program end.
    out.incomplete = s.keepIncompleteApart && !trailerFound && !endTriggerFound &&
                     !HasProgramEnd(r, !Is3BDialect(s.codeType));
    // Without a name from leader or trailer, an ISO program is named by its "O", else "P", else
    // "%", if that stands within the first 20 bytes. "%\r\nO1234\r\nG0" has its O at 3 and the
    // line ends at 8, giving "O1234" and then "O1234.nc" when no suffix is set.
    if (name.empty() && IsIsoDialect(s.codeType)) {
        size_t p = Cp936Find(r, 'O');
        if (p == std::string::npos) p = Cp936Find(r, 'P');
        if (p == std::string::npos) p = r.find('%');
        if (p != std::string::npos && p < 20) {
            size_t q = p;
            while (q < r.size() && static_cast<signed char>(r[q]) < 32) ++q;
            const size_t start = (q < r.size() && r[q] == '%') ? q + 1 : p;
            const size_t end = r.find("\r\n", start);
            if (end != std::string::npos) {
                name = r.substr(start, end - start);
                // As signed values the bytes from 0x80 up are negative, so they drop out of the
                // name together with the control characters.
                std::erase_if(name, [](char c) { return static_cast<signed char>(c) < 32; });
                if (!name.empty()) name += s.suffix.empty() ? std::string(".nc") : s.suffix;
            }
        }
    }
    // For the device of this name, a program name already in use is kept and numbered by FreeName;
    // every other device falls back to its own name with ".av$".
    static const std::string special = Cp936(u8"Quenlo中走丝");
    const std::string fallback = SafeDeviceName(s.deviceName) + ".av$";
    // A name that would leave the folder, or is no plain name, falls back to
    // the device's name; no reception ever replaces a file.
    if (name.empty() || name.find(' ') != std::string::npos || !IsSafeComponent(name))
        name = fallback;
    else if (Exists(folder / PathFromCp936(name)) && s.deviceName != special)
        name = fallback;
    // Added before FreeName runs, which must test the very name that will be written.
    if (out.incomplete) name += kIncompleteSuffix;
    name = FreeName(folder, name);

    // The whole line holding the start trigger goes, along with all before it; if no line feed
    // follows the trigger, nothing is left of the text.
    if (!s.startTrigger.empty()) {
        const size_t t = r.find(s.startTrigger);
        if (t != std::string::npos) {
            const size_t lf = r.find('\n', t + s.startTrigger.size());
            r.erase(0, lf == std::string::npos ? r.size() : lf + 1);
        }
    }
    // Searched after the start cut, so an end trigger before the start does not count. Its own
    // line stays and what follows goes: "G0\r\nEND\r\nxx" becomes "G0\r\nEND\r\n". Without a line
    // end behind the trigger the text is not cut.
    if (!s.endTrigger.empty()) {
        const size_t t = r.find(s.endTrigger);
        if (t != std::string::npos) {
            const size_t crlf = r.find("\r\n", t + s.endTrigger.size());
            if (crlf != std::string::npos) r.resize(crlf + 2);
        }
    }
    DeleteListedTexts(r, s.deleteChars);
    DeleteLinesContaining(r, s.deleteLinesWith);
    // A line of blanks counts as empty. The rest behind the last "\r\n" is no finished line and is
    // kept as it is, even if blank.
    if (s.deleteEmptyLines) {
        std::string kept;
        kept.reserve(r.size());
        size_t pos = 0;
        for (size_t end; (end = r.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
            const std::string_view line(r.data() + pos, end - pos);
            if (line.find_first_not_of(' ') == std::string_view::npos) continue;
            kept.append(r, pos, end + 2 - pos);
        }
        kept.append(r, pos);
        r.swap(kept);
    }
    const fs::path target = folder / PathFromCp936(name);
    // Set before the write so that the failure message can name the file too; the size is that of
    // the filtered text, not of what arrived.
    out.savedName = name;
    out.savedPath = PathToCp936(target);
    out.savedBytes = static_cast<int64_t>(r.size());
    std::error_code ec;
    // An error here is not reported by itself: without the folder the write below fails, and that
    // sets saveFailed.
    fs::create_directories(folder, ec);
    // Checked again just before writing: nothing that appeared meanwhile is replaced.
    if (!Exists(target) && WriteFileAtomic(target, r.data(), r.size())) {
        out.saved = true;
        if (out.incomplete)
            out.logs.push_back(Fmt(u8"接收程序失败,数据不完整(没有程序结束符),数据长%d字节,另存为%s",
                                   {out.savedBytes, out.savedPath}));
        else
            out.logs.push_back(Fmt(u8"收到数据文件,数据长%d字节,保存路径%s", {out.savedBytes, out.savedPath}));
    } else {
        out.saveFailed = true;
        out.logs.push_back(Fmt(u8"收到数据文件,保存失败,数据长%d字节,路径%s", {out.savedBytes, out.savedPath}));
    }
}

}  // namespace

// Copies all that the processing needs, so ProcessReceivedText uses neither the device nor the
// system settings. Triggers are decoded here once, while the replace lists stay raw because Words
// must split them before decoding.
ReceiveSettings ReceiveSettings::From(const CDeviceInfo& d, const CSystemInfo& sys) {
    ReceiveSettings s;
    s.deviceName = d.m_strName;
    s.codeType = d.m_nCodeType;
    s.transferMode = d.m_nTransferMode;
    s.directName = ParseEscapedString(d.m_strDirectSendName);
    s.storeName = ParseEscapedString(d.m_strStoreName);
    s.listName = ParseEscapedString(d.m_strListName);
    s.nameTrigger = ParseEscapedString(d.m_strProgramNameTrigger);
    s.startLineTrigger = ParseEscapedString(d.m_strStartLineTrigger);
    s.endLineTrigger = ParseEscapedString(d.m_strEndLineTrigger);
    s.replaceFrom = d.m_strReplaceFrom;
    s.replaceTo = d.m_strReplaceTo;
    // Cleaned of separators, so the device's name adds exactly one folder level below the search
    // and save folders.
    const std::string dev = SafeDeviceName(d.m_strName);
    fs::path f = PathFromCp936(d.m_bUseDefaultFolder ? sys.m_strSaveFolder : d.m_strSearchPath);
    if (d.m_bFolderWithDeviceName) f /= PathFromCp936(dev);
    s.searchFolder = f;
    fs::path sf = PathFromCp936(d.m_bRecvDefaultFolder ? sys.m_strImportFolder : d.m_strRecvFolder);
    if (d.m_bRecvDeviceSubfolder) sf /= PathFromCp936(dev);
    s.saveFolder = sf;
    s.suffix = d.m_strProgramSuffix;
    s.leader = ParseEscapedString(d.m_strProgramLeader);
    s.trailer = ParseEscapedString(d.m_strProgramTrailer);
    s.strip = d.m_bRecvDeleteNonPrintable != 0;
    s.deleteEmptyLines = d.m_bRecvDeleteEmptyLines != 0;
    s.startTrigger = ParseEscapedString(d.m_strRecvStartTrigger);
    s.endTrigger = ParseEscapedString(d.m_strRecvEndTrigger);
    s.deleteLinesWith = d.m_strRecvDeleteLinesWith;
    s.deleteChars = d.m_strRecvDeleteChars;
    s.noAutoReceive = d.m_bNoAutoReceive != 0;
    s.noRemoteRequests = d.m_bNoRemoteRequestSend != 0;
    s.isoSuffixes = sys.m_arrIsoSuffixes;
    s.threeBSuffixes = sys.m_arr3BSuffixes;
    // The 4B suffixes join the 3B ones, as ListFolder tells just two groups apart: ISO and the
    // rest.
    s.threeBSuffixes.insert(s.threeBSuffixes.end(), sys.m_arr4BSuffixes.begin(), sys.m_arr4BSuffixes.end());
    return s;
}

// Judges a text by its last line that holds more than blanks and control characters. For 3B, "DD"
// anywhere in that line is enough; for ISO it must be a lone "%" after a body, or an M30 or M2
// word.
bool HasProgramEnd(std::string_view text, bool iso) {
    // What a controller sends after the end (EOT, Ctrl-Z, XOFF, NUL, line
    // ends) is no part of the program.
    auto trailing = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == ' ';
    };
    size_t end = text.size();
    while (end > 0 && trailing(text[end - 1])) --end;
    if (end == 0) return false;
    const size_t nl = text.find_last_of("\r\n", end - 1);
    const size_t from = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view last = text.substr(from, end - from);
    while (!last.empty() && trailing(last.front())) last.remove_prefix(1);
    if (!iso) return last.find("DD") != std::string_view::npos;
    if (last == "%") {
        // A closing "%" needs a program body before it: neither a lone
        // opening "%" nor "%" "%" with nothing between is a program.
        for (size_t i = 0; i < from; ++i)
            if (!trailing(text[i]) && text[i] != '%') return true;
        return false;
    }
    // M30, M02 or M2 as a whole word of the last line, outside comments, and
    // followed by something: a reception cut after the "M2" of "M21" has
    // nothing after it and proves no end.
    char closing = 0;  // the end of the comment being read, 0 outside one
    // In "N90 M30\r\n" the M stands at 4, the digits give 30 and a "\r" follows, so the end is
    // proved. In "(M30)" the bracket sets closing, and everything up to ")" is passed over.
    for (size_t i = 0; i < last.size(); ++i) {
        const char c = last[i];
        if (closing) {
            if (c == closing) closing = 0;
            continue;
        }
        if (c == '(') closing = ')';
        if (c == '{') closing = '}';
        if (closing || (c != 'M' && c != 'm')) continue;
        // An M right behind another letter belongs to a longer word and is no command of its own.
        if (i > 0 && std::isalpha(static_cast<unsigned char>(last[i - 1]))) continue;
        size_t j = i + 1;
        int value = 0;
        while (j < last.size() && j - i <= 4 && std::isdigit(static_cast<unsigned char>(last[j])))
            value = value * 10 + (last[j++] - '0');
        if (j == i + 1 || (value != 2 && value != 30)) continue;
        // Where the word ends in the whole text: something must follow it.
        const size_t after = static_cast<size_t>(last.data() - text.data()) + j;
        // The last line has lost its trailing bytes, so the follower is looked up in the whole
        // text: "M30\r" counts, a bare "M30" at the very end does not.
        if (after >= text.size()) continue;
        const char next = text[after];
        // At most four digits are read, so "M00021" stops with the value 2; the fifth digit seen
        // here refuses it. A decimal point refuses the word as well.
        if (std::isdigit(static_cast<unsigned char>(next)) || next == '.') continue;
        return true;
    }
    return false;
}

// The order of steps matters: leader and trailer are matched against the device's own line ends,
// then line ends are unified, and the signal names are tested on what remains. Only a text that is
// no signal can be saved.
ReceivedResult ProcessReceivedText(std::string r, const ReceiveSettings& s) {
    ReceivedResult out;
    std::string name;
    bool trailerFound = false;
    if (s.strip) StripOther(r);
    // "$FILENAME" is 9 characters long; what stands around it marks the name. With the leader
    // "%$FILENAME\r\n", "%O12\r\nG0" gives d = 0 and g = 4, so the name is "O12" and "G0" remains.
    // Without a text behind the placeholder the end of the name is unknown, and the leader is
    // ignored.
    if (const size_t at = s.leader.find("$FILENAME"); at != std::string::npos) {
        const std::string prefix = s.leader.substr(0, at), suffix = s.leader.substr(at + 9);
        if (!suffix.empty()) {
            const size_t d = prefix.empty() ? 0 : r.find(prefix);
            if (d != std::string::npos && d < 100) {
                const size_t from = d + prefix.size();
                const size_t g = r.find(suffix, from);
                if (g != std::string::npos && d < g && g - d < 100) {
                    name = r.substr(from, g - from);
                    r.erase(0, g + suffix.size());
                }
            }
        }
    }
    // The prefix must not be empty, since an empty one would match wherever the search starts. It
    // is looked for in the last 100 bytes; a match overrides the leader's name, cuts the text at
    // the prefix and counts as proof of a complete program.
    if (const size_t at = s.trailer.find("$FILENAME"); at != std::string::npos && at > 0) {
        const std::string prefix = s.trailer.substr(0, at), suffix = s.trailer.substr(at + 9);
        const size_t h = r.find(prefix, r.size() > 100 ? r.size() - 100 : 0);
        if (h != std::string::npos && !suffix.empty()) {
            const size_t from = h + prefix.size();
            const size_t e = r.find(suffix, from);
            if (e != std::string::npos && h < e && e - h < 100) {
                name = r.substr(from, e - from);
                r.resize(h);
                trailerFound = true;
            }
        }
    }
    NormaliseLineEnds(r);

    // The first name that matches decides, so if two signals share one name, direct comes before
    // store and store before list.
    if (IsProgramNameLine(r, s.directName)) {
        out.kind = 0;
        out.logs.push_back(Cp936(u8"接收到直送信号程序"));
    } else if (IsProgramNameLine(r, s.storeName)) {
        out.kind = 1;
        if (s.transferMode == kTransferSerialDnc) out.logs.push_back(Cp936(u8"接收到送存信号程序"));
    } else if (IsProgramNameLine(r, s.listName)) {
        out.kind = 2;
        out.logs.push_back(Cp936(u8"接收到列表信号程序"));
    }
    // A recognised signal never reaches Save, even when the settings refuse to carry it out; then
    // at most its log line comes back.
    if (out.kind >= 0) {
        // A store request means nothing to a device that is not behind the receiver.
        if (!s.noRemoteRequests && !(out.kind == 1 && s.transferMode != kTransferSerialDnc))
            Execute(std::move(r), s, out);
        return out;
    }
    if (!s.noAutoReceive) Save(std::move(r), std::move(name), trailerFound, s, out);
    return out;
}

// Puts a result into effect on the tile and its device. The payload is moved out of the result, so
// a result can be applied only once.
void ApplyReceivedResult(ReceivedResult& r, TileModel& tile, ITileHost& host) {
    CDeviceInfo& d = host.Device();
    if (r.job >= 0) {
        tile.m_nSignalJob = r.job;
        // Only these two jobs bring a path here: a store sets its own below, and the two error
        // jobs leave the tile's earlier path as it was.
        if (r.job == 0 || r.job == 2) tile.m_strRequestPath = r.requestPath;
        tile.m_nStartLine = r.startLine;
        tile.m_nEndLine = r.endLine;
    }
    // The flag tells an empty header from none: a list request without a name must clear what an
    // earlier request left.
    if (r.setListHeader) tile.m_strRemaining = r.listHeader;
    if (r.store) {
        tile.m_strRequestPath = r.storePath;
        CMessageItem item;
        item.m_nCode = CMD_STORE_PROGRAM;
        item.m_nLayout = tile.m_nLayout;
        item.m_nDevice = tile.m_nDevice;
        item.m_nSent = r.startLine;
        item.m_nFrameLen = r.endLine;
        item.m_bReady = 1;
        item.m_bNextFrame = 1;
        item.m_strPath = r.storePath;
        item.m_strPayload = std::move(r.storePayload);
        // The transmitter stores the requested lines of the found program,
        // converted like any program sent to it; a long one is converted on
        // a worker and the item waits, building, until its codes are in.
        SendEngine* engine = host.Engine();
        ICommContext* ctx = host.Context();
        // The line range limits only what is prepared for conversion; the item's payload still
        // holds the text as it was read from the file.
        const std::string lines = LimitLines(item.m_strPayload, r.startLine, r.endLine);
        bool queued = false;
        if (engine && ctx && host.PrepareSignalProgram(r.storePath, lines)) {
            // Taken before the packet is built, because a conversion worker copies the number when
            // it starts and its result finds the item again by it.
            item.m_nSeq = engine->TakeSeq();
            // A packet under 5 bytes is a failure unless a worker is still building it; such an
            // item must be in the queue already when the result arrives, as OnJobDone searches
            // there.
            if (BuildPacket(item, *ctx) >= 5 || item.m_bBuilding) {
                d.m_queue.push_back(std::move(item));
                queued = true;
            }
        }
        if (queued)
            engine->g_pendingDevices.push_back(CSystemInfo::SelectedPair(tile.m_nLayout, tile.m_nDevice));
        else
            r.logs.push_back(Cp936(u8"信号程序错误"));
        host.KillTimer(5);
    }
    // Logged after the store attempt, so that its error line is included.
    for (const std::string& line : r.logs) host.Log(line);
    if (r.armTimer3) host.ArmTimer(3, uint32_t{d.m_nDirectSendDelay} * 1000);
    // An incomplete text is no program the device sent: it is not named as one.
    if (r.saved && !r.incomplete) {
        d.m_strLastUpload = r.savedName;
        host.UpdateTip();
    }
}

// Gives local time without leading zeros, so three minutes past nine reads "9:3". The length
// varies, which is why ListFolder pads it.
std::string FormatFileTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min);
    return buf;
}

// Lists the files whose suffix belongs to the device's dialect, one bracketed line each, in the
// order the file system returns them. A folder that cannot be read gives an empty text.
std::string ListFolder(const fs::path& folder, const ReceiveSettings& s) {
    std::string out;
    const bool iso = !Is3BDialect(s.codeType);
    const auto& suffixes = iso ? s.isoSuffixes : s.threeBSuffixes;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_directory(sec)) continue;
        const std::string name = PathToCp936(it->path().filename());
        const size_t dot = name.rfind('.');
        // Names without a dot or ending in one have no suffix to compare and are left out; the
        // comparison below is made without the dot.
        if (dot == std::string::npos || dot + 1 >= name.size()) continue;
        const std::string_view ext = std::string_view(name).substr(dot + 1);
        if (std::none_of(suffixes.begin(), suffixes.end(), [&](const std::string& x) { return EqualNoCase(x, ext); }))
            continue;
        const auto size = it->file_size(sec);
        if (sec) continue;
        const auto mtime = it->last_write_time(sec);
        const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            fs::file_time_type::clock::to_sys(mtime));
        char kb[32];
        // to_chars writes a point whatever the locale is: 1536 bytes become "1.5", set
        // right-aligned in 7 columns. Names are filled up to 15 columns, and longer ones push the
        // rest of their line to the right.
        const auto res = std::to_chars(kb, kb + sizeof kb, static_cast<double>(size) / 1024.0,
                                       std::chars_format::fixed, 1);
        std::string sizeText(kb, res.ptr);
        std::string line = "( " + name;
        if (line.size() < 2 + 15) line.append(2 + 15 - line.size(), ' ');
        line += ' ';
        if (sizeText.size() < 7) line.append(7 - sizeText.size(), ' ');
        line += sizeText + " KB   ";
        std::string time = FormatFileTime(std::chrono::system_clock::to_time_t(sys));
        if (time.size() < 16) time.append(16 - time.size(), ' ');
        line += time + " )\r\n";
        out += line;
    }
    return out;
}

// Lines count from 1 and both ends are included; a start up to 1 means the beginning and an end up
// to 0 means no end. For "a\nb\nc\n" the range 2 to 2 sets begin = 2 and next = 4, giving "b\n". A
// start beyond the text or behind the end gives an empty text.
std::string LimitLines(const std::string& text, int startLine, int endLine) {
    if (startLine <= 1 && endLine <= 0) return text;
    size_t pos = 0;
    int line = 1;
    size_t begin = startLine <= 1 ? 0 : std::string::npos;
    while (pos < text.size()) {
        if (line == startLine) begin = pos;
        const size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string::npos ? text.size() : nl + 1;
        if (endLine > 0 && line == endLine) {
            return begin == std::string::npos ? std::string{} : text.substr(begin, next - begin);
        }
        pos = next;
        ++line;
    }
    return begin == std::string::npos ? std::string{} : text.substr(begin);
}

// Builds the text that answers the tile's job. A store has no text here, since it goes through the
// send queue. The file or folder is read now, so the answer shows its state at sending time, not
// at the request.
std::string SignalAnswerText(int job, const TileModel& tile, const CDeviceInfo& d, const CSystemInfo& sys) {
    switch (job) {
        case 0: {
            const std::string text = ReadFileCapped(PathFromCp936(tile.m_strRequestPath), kProgramCap);
            return LimitLines(text, tile.m_nStartLine, tile.m_nEndLine);
        }
        case 2: {
            const ReceiveSettings s = ReceiveSettings::From(d, sys);
            std::string text = tile.m_strRemaining;
            const std::string listing = ListFolder(PathFromCp936(tile.m_strRequestPath), s);
            // The separator goes in only when both parts have text, and one closing "\r\n" is
            // taken off, so the answer neither starts nor ends with a needless line end.
            if (!text.empty() && !listing.empty()) text += "\r\n";
            text += listing;
            if (text.ends_with("\r\n")) text.resize(text.size() - 2);
            return text;
        }
        case 3: return ParseEscapedString(d.m_strNotFoundReply);
        case 4: return ParseEscapedString(d.m_strSignalErrorReply);
        default: return {};
    }
}

// Parses the text it is given and does not read the file; the path supplies just the name and
// folder for the load pass. An empty text, such as a line range outside the program, is refused.
bool LoadSignalProgram(CDeviceInfo& device, const CSystemInfo& system, const std::string& path,
                       const std::string& text, const ProgramTextContext& context) {
    if (path.empty() || text.empty()) return false;
    CEntityData program;
    const fs::path file = PathFromCp936(path);
    program.m_strFileName = PathToCp936(file.filename());
    program.m_strText = text;
    LoadContext ctx;
    ctx.suffixes.m_arr3BSuffixes = system.m_arr3BSuffixes;
    ctx.suffixes.m_arr4BSuffixes = system.m_arr4BSuffixes;
    ctx.suffixes.m_arrIsoSuffixes = system.m_arrIsoSuffixes;
    ctx.folder = file.parent_path();
    program.RunLoadPass(ctx);
    // Tested before BuildProgramText, so a text that yields no elements leaves the device's
    // working pair unchanged.
    if (program.m_arrElements.empty()) return false;
    BuildProgramText(device, program, nullptr, kProgramWhole, 0, INT_MAX, false, context);
    return true;
}

}  // namespace sparvik
