/*
 * Turns finished 3B and ISO program texts into the contents and paths of code files, and writes
 * them. Build3BFiles passes a text through Filter3BText for the chosen mode and puts a header and
 * an end line around it; AssembleIsoText renumbers first, because its end line carries the number
 * that follows. The text functions work on CR LF lines and keep no state between calls, and just
 * WriteCodeFiles touches the disk.
 */
#include "programming/code_files.h"

#include <algorithm>

#include "core/nc_format.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {

namespace {

constexpr std::string_view kCommentStart = "N     : (";
constexpr std::string_view kPauseLine = "N     : D";
constexpr std::string_view kDegMarker = ";;;;;; DEG";
constexpr const char* kAsterisks = "*******************************************\r\n";

// One line of a text: [begin, contentEnd) without its line end, [begin, end)
// with it.
struct Line {
    size_t begin, contentEnd, end;
};

// The line starting at pos (pos < text.size()).
Line LineAt(std::string_view text, size_t pos) {
    const size_t lf = text.find("\r\n", pos);
    // A last line without CR LF has contentEnd equal to end. As pos lies inside the text, end is
    // past pos in both cases, so loops that continue at end come to a stop.
    if (lf == std::string_view::npos) return {pos, text.size(), text.size()};
    return {pos, lf, lf + 2};
}

// Both forms of RenumberLines cut up to six characters in front of the place where they write this
// label.
void AppendNumberLabel(std::string& out, int n) {
    out += 'N';
    AppendInt(out, n, 5);
}

// Appends s with every occurrence of pattern removed (one left-to-right scan).
void AppendWithout(std::string& out, std::string_view s, std::string_view pattern) {
    // What a removal joins together is not scanned again: " J JTT" without " JT" leaves " JT".
    size_t from = 0;
    for (size_t at; (at = s.find(pattern, from)) != std::string_view::npos; from = at + pattern.size())
        out.append(s.substr(from, at - from));
    out.append(s.substr(from));
}

bool IsCommentLine(std::string_view line) { return line.starts_with(kCommentStart); }

}  // namespace

CodeHeaderValues HeaderValuesOf(const CEntityData& a) {
    CodeHeaderValues v;
    v.cornerRadius = a.CornerRadius();
    v.offset = a.Offset();
    v.wireDiameter = a.WireDiameter();
    v.thickness = a.m_fThickness;
    v.totalLength = a.m_dTotalLength;
    v.pricedLength = a.m_dLength2;
    v.totalArea = a.m_dArea;
    v.pricedArea = a.m_dArea2;
    v.codeDialect = a.CodeDialect();
    return v;
}

std::string Build3BHeader(const std::string& pathCp936, const CodeHeaderValues& v) {
    std::string h;
    h.reserve(400 + pathCp936.size());
    h += kAsterisks;
    h += "Tolvane_EDM---Version 3.2 , FileName : ";
    h += pathCp936;
    h += "\r\nConner  R= ";
    AppendFixed(h, v.cornerRadius, 3, 8);
    h += " , Offset F= ";
    AppendFixed(h, v.offset, 3, 8);
    h += " , AllLength= ";
    AppendFixed(h, v.totalLength, 1, 8);
    h += "\r\nSilkDia D= ";
    AppendFixed(h, v.wireDiameter, 3, 8);
    h += " , Thick  T= ";
    AppendFixed(h, v.thickness, 3, 8);
    h += " , AllArea  = ";
    AppendFixed(h, v.totalArea, 1, 8);
    h += "\r\n";
    // The line is left out when both lengths are exactly equal; a difference in the areas alone
    // does not bring it in.
    if (v.pricedLength != v.totalLength) {
        h += "CutLength= ";
        AppendFixed(h, v.pricedLength, 1, 8);
        h += " , CutArea = ";
        AppendFixed(h, v.pricedArea, 1, 8);
        h += "\r\n";
    }
    h += Cp936(u8"精度优化方式: ");
    h += v.codeDialect != 0 ? Cp936(u8"HF类优化") : Cp936(u8"常规优化");
    h += "\r\n";
    h += kAsterisks;
    h += k3BStartPointLine;
    return h;
}

// Copies text without its comment lines. keepCustom spares those whose comment begins with CUSTOM,
// and removeMarkers also takes " JT" and " JK" out of the lines that stay.
std::string RemoveCommentLines(std::string_view text, bool keepCustom, bool removeMarkers) {
    std::string out;
    out.reserve(text.size());
    std::string kept;
    for (size_t pos = 0; pos < text.size();) {
        const Line l = LineAt(text, pos);
        pos = l.end;
        const std::string_view whole = text.substr(l.begin, l.end - l.begin);
        if (IsCommentLine(whole) && !(keepCustom && whole.substr(kCommentStart.size()).starts_with("CUSTOM")))
            continue;
        // Both markers begin with " J", so a line without it can be copied as it is.
        if (!removeMarkers || whole.find(" J") == std::string_view::npos) {
            out.append(whole);
            continue;
        }
        // " JT" first, then " JK" in what is left, as two replacements would.
        kept.clear();
        // The order shows where the first removal creates the second marker: " J JTK" becomes "
        // JK", which the next call then removes.
        AppendWithout(kept, whole, " JT");
        AppendWithout(out, kept, " JK");
    }
    return out;
}

// Replaces the line labels with a running number from first on and returns the number after the
// last one used, which callers can put on a line they append.
int RenumberLines(std::string& text, int first, int form) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    int n = first;
    const std::string_view t = text;
    if (form == kRenumberIso) {
        bool firstLine = true;
        for (size_t pos = 0; pos < t.size();) {
            const Line l = LineAt(t, pos);
            pos = l.end;
            // The first line is numbered whatever it starts with; later lines without a leading N
            // are copied and use up no number.
            if (firstLine || t[l.begin] == 'N') {
                // The cut stops at the line's content, so a line shorter than six characters keeps
                // its CR LF.
                const size_t cut = std::min<size_t>(6, l.contentEnd - l.begin);
                AppendNumberLabel(out, n++);
                out.append(t.substr(l.begin + cut, l.end - l.begin - cut));
            } else {
                out.append(t.substr(l.begin, l.end - l.begin));
            }
            firstLine = false;
        }
        text.swap(out);
        return n;
    }
    // 3B form. The text as the in-place walk would see it is out followed
    // by t[copied..]; "the six characters before the ':'" may reach back into
    // what was already written when two colons stand close together.
    size_t copied = 0;
    for (size_t search = 0;;) {
        const size_t colon = t.find(':', search);
        if (colon == std::string_view::npos) break;
        const size_t before = out.size() + (colon - copied);  // its position in the walked text
        // Fewer than six characters stand before this colon, so there is no label to replace and
        // it stays in the text as it is.
        if (before < 6) {
            search = colon + 1;
            continue;
        }
        // Drop the six characters before the colon, from out where needed.
        const size_t fromT = std::min<size_t>(6, colon - copied);
        out.append(t.substr(copied, colon - copied - fromT));
        out.resize(out.size() - (6 - fromT));
        // A parenthesis two places after the colon marks a comment: the six characters before the
        // colon and the rest of the line disappear, and no number is used.
        if (colon + 2 < t.size() && t[colon + 2] == '(') {
            const Line l = LineAt(t, colon);
            copied = search = l.end;
            continue;
        }
        AppendNumberLabel(out, n++);
        // The colon itself is still to be copied, but the search has to go on behind it or it
        // would be found again.
        copied = colon;
        search = colon + 1;
    }
    out.append(t.substr(copied));
    text.swap(out);
    return n;
}

// The first parameter element decides, even when its byte is outside 1 to 7 and the answer falls
// back to 3.
int HlGroupSize(const CEntityData& trackA) {
    for (const PathElement& e : trackA.m_arrElements) {
        if (e.kind != kKindParameters) continue;
        const int cuts = e.Bytes()[59];
        return cuts >= 1 && cuts <= 7 ? cuts : 3;
    }
    return 3;
}

// Removes the comment lines and puts a stop line in place of a custom one, except for the first of
// each group.
void InsertHlStops(std::string& text, int groupSize) {
    // Also keeps the remainder below from dividing by zero.
    if (groupSize < 1 || groupSize > 7) groupSize = 3;
    const std::string_view t = text;
    std::string out;
    out.reserve(t.size() + t.size() / 32);
    int counter = -1;
    for (size_t pos = 0; pos < t.size();) {
        const Line l = LineAt(t, pos);
        pos = l.end;
        const std::string_view whole = t.substr(l.begin, l.end - l.begin);
        if (!IsCommentLine(whole)) {
            out.append(whole);
            continue;
        }
        const bool custom = whole.size() > kCommentStart.size() && whole[kCommentStart.size()] == 'C';
        if (!custom) continue;
        ++counter;
        // The counter starts at -1, so the first custom comment is 0. With a group size of 3,
        // comments 0, 3 and 6 get no stop, while 1, 2, 4 and 5 do.
        if (counter % groupSize == 0) continue;
        // A pause directly after the comment is skipped and merged into the stop, which then
        // carries an F; the next branch does the same for a pause already written before it.
        if (pos < t.size() && t.substr(pos).starts_with(kPauseLine)) {
            pos = LineAt(t, pos).end;
            out += "        R D F\r\n";
        } else if (out.ends_with(": D\r\n")) {
            // Eleven characters are the nine of kPauseLine plus CR LF.
            out.erase(out.size() - std::min<size_t>(11, out.size()));
            out += "        R D F\r\n";
        } else {
            out += "        R D\r\n";
        }
    }
    text.swap(out);
}

void RemoveDegLines(std::string& text) {
    if (text.find(kDegMarker) == std::string::npos) return;
    const std::string_view t = text;
    std::string out;
    out.reserve(t.size());
    size_t from = 0;
    for (size_t at; (at = t.find(kDegMarker, from)) != std::string_view::npos;) {
        // Text in front of the marker stays while its line end goes, so it runs into the next
        // line: "AB;;;;;; DEG 5", CR LF, "C" becomes "ABC".
        out.append(t.substr(from, at - from));
        from = LineAt(t, at).end;
    }
    out.append(t.substr(from));
    text.swap(out);
}

std::string JoinFaceTexts(std::string_view first, std::string_view second) {
    std::string out;
    const size_t lf = second.find("\r\n");
    // The second text loses its first line; without a CR LF it has no other line and adds nothing.
    const std::string_view rest = lf == std::string_view::npos ? std::string_view() : second.substr(lf + 2);
    out.reserve(first.size() + rest.size());
    out.append(first);
    out.append(rest);
    return out;
}

// Pairs the two texts by line position. The bottom text sets the number of lines: surplus top
// lines are dropped, and a missing one leaves the part after the colon empty.
std::string MergeFaceLines(std::string_view bottom, std::string_view top) {
    std::string out;
    out.reserve(bottom.size() + top.size() + bottom.size() / 8);
    size_t topPos = 0;
    for (size_t pos = 0; pos < bottom.size();) {
        const Line b = LineAt(bottom, pos);
        pos = b.end;
        std::string_view topContent;
        if (topPos < top.size()) {
            const Line tl = LineAt(top, topPos);
            // A top line is used up even when the bottom line is then copied alone, which keeps
            // the later pairs in step.
            topPos = tl.end;
            topContent = top.substr(tl.begin, tl.contentEnd - tl.begin);
        }
        const std::string_view content = bottom.substr(b.begin, b.contentEnd - b.begin);
        // Index 7 is the first character after a seven-character label. The bottom part loses its
        // last character, so two lines "N      T85 T87 M02;" become "N      T85 T87 M02 : T85 T87
        // M02;".
        if (content.size() > 7 && (content[7] == 'G' || content[7] == 'T')) {
            out.append(content.substr(0, content.size() - 1));
            out += " : ";
            if (topContent.size() > 7) out.append(topContent.substr(7));
            out += "\r\n";
        } else {
            out.append(bottom.substr(b.begin, b.end - b.begin));
        }
    }
    return out;
}

// One filter per output mode. Two modes treat the faces differently: with parameters the bottom
// text passes unchanged, and in the default branch the J markers are taken out of the top text
// alone.
std::string Filter3BText(std::string_view text, int mode, bool topFace, int hlGroupSize) {
    switch (mode) {
        case k3BPauseCount: {
            std::string s(text);
            RenumberLines(s, 1, kRenumber3B);
            return s;
        }
        case k3BHlStops: {
            std::string s(text);
            InsertHlStops(s, hlGroupSize);
            return s;
        }
        case k3BWithParams:
            return topFace ? RemoveCommentLines(text, true, false) : std::string(text);
        default:  // plain and without comments
            return RemoveCommentLines(text, false, topFace);
    }
}

// Cuts at the last dot, so "a.b.3B" gives "a.b". A name that is empty or has its last dot in
// front, such as ".3B", gives an empty path, which callers take as no usable name.
std::filesystem::path CodeFileBase(const std::filesystem::path& chosen) {
    const std::string name = chosen.filename().string();
    const size_t dot = name.rfind('.');
    if (name.empty() || dot == 0) return {};
    return chosen.parent_path() / (dot == std::string::npos ? name : name.substr(0, dot));
}

std::vector<CodeFile> Build3BFiles(const std::filesystem::path& chosen, int mode, bool taper, std::string_view topText,
                                   std::string_view bottomText, const CodeHeaderValues& header, int hlGroupSize) {
    std::vector<CodeFile> files;
    const std::filesystem::path base = CodeFileBase(chosen);
    if (base.empty()) return files;
    auto make = [&](const std::string& suffix, std::string_view text, bool topFace) {
        CodeFile f;
        f.path = base;
        // += extends the file name itself, where /= would begin a new path component.
        f.path += suffix;
        const std::string body = Filter3BText(text, mode, topFace, hlGroupSize);
        // Build3BHeader ends with the start point line too, so both choices lead into the body the
        // same way. The header names the file it stands in, suffix included.
        f.content = mode == k3BNoComments ? std::string(k3BStartPointLine)
                                          : Build3BHeader(PathToCp936(f.path), header);
        f.content.reserve(f.content.size() + body.size() + 4);
        f.content += body;
        f.content += k3BEndLine;
        files.push_back(std::move(f));
    };
    if (taper) {
        make(reinterpret_cast<const char*>(u8"-顶面.3B"), topText, true);
        make(reinterpret_cast<const char*>(u8"-底面.3B"), bottomText, false);
    } else {
        // Without taper topText alone is used, and it is filtered as a top face.
        make(".3B", topText, true);
    }
    return files;
}

std::string IsoDefaultExtension(int dialect, int cutMode) {
    if (dialect != 3) return "iso";
    if (cutMode == 0) return "2nc";
    if (cutMode == 1) return "3nc";
    return "5nc";
}

std::string IsoDialogFilter(int dialect, int cutMode) {
    const std::string ext = IsoDefaultExtension(dialect, cutMode);
    std::string upper = ext;
    // Changes ASCII letters and leaves digits, so "2nc" gives the pattern pair *.2nc and *.2NC.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Linux names are case-sensitive: offer both cases of the suffix.
    return upper + reinterpret_cast<const char*>(u8"文件 (*.") + ext + " *." + upper + ")";
}

std::string Code3BDialogFilter() {
    return reinterpret_cast<const char*>(u8"3B文件 (*.3B *.3b);;3B文件 (*.Q3B *.q3b)");
}

bool IsoTwoProfiles(int dialect, int cutMode) { return cutMode >= 1 && (dialect == 3 || dialect == 4); }

std::string AssembleIsoText(int dialect, int cutMode, bool numbered, std::string_view single, std::string_view top,
                            std::string_view bottom) {
    const bool two = IsoTwoProfiles(dialect, cutMode);
    // Seven characters wide; with numbering on it is replaced by the number label and a blank.
    std::string label = "N      ";
    std::string out;
    if (!two) {
        std::string text(single);
        if (numbered) {
            const int next = RenumberLines(text, 1, kRenumberIso);
            label.clear();
            AppendNumberLabel(label, next);
            label += ' ';
        }
        out.reserve(text.size() + 32);
        out += text;
        out += label;
        if (dialect == 4) {
            out += "T85 T87 M02;\r\n%";
        } else if (dialect == 3) {
            out += "M02\r\n";
        } else {
            out += "M02;\r\n";
        }
        return out;
    }
    std::string t(top), b(bottom);
    // Done before the renumbering, so the removed lines leave no gaps in the numbers.
    if (cutMode == 1) {
        RemoveDegLines(t);
        RemoveDegLines(b);
    }
    if (numbered) {
        // Both faces count from 0, and the number after the last bottom line labels the end line
        // of both.
        RenumberLines(t, 0, kRenumberIso);
        const int next = RenumberLines(b, 0, kRenumberIso);
        label.clear();
        AppendNumberLabel(label, next);
        label += ' ';
    }
    if (dialect == 4) {
        const std::string end = label + "T85 T87 M02;\r\n";
        // Both texts get their end line before the merge, so with equal line counts the two meet
        // in one merged line. The percent sign follows afterwards because it belongs to neither
        // face.
        t += end;
        b += end;
        out = MergeFaceLines(b, t);
        out += '%';
        return out;
    }
    // Here the faces follow one another: the bottom with its own end line, then the top without
    // its first line, then the closing end line.
    b += label;
    b += "M02                        { ENDDOWN }\r\n";
    out = JoinFaceTexts(b, t);
    out += label;
    out += "M02                        { ENDUP }\r\n";
    return out;
}

std::filesystem::path IsoOutputPath(const std::filesystem::path& chosen, int dialect, int cutMode) {
    const std::filesystem::path base = CodeFileBase(chosen);
    if (base.empty()) return {};
    const std::string name = chosen.filename().string();
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // A suffix typed by the user is kept. "part" and "part." both take the default, which for
    // dialect 3 and cut mode 0 gives "part.2nc".
    if (ext.empty()) ext = IsoDefaultExtension(dialect, cutMode);
    std::filesystem::path p = base;
    p += "." + ext;
    return p;
}

// Tries all files even after one fails and returns how many failed; files already written stay in
// place.
int WriteCodeFiles(const std::vector<CodeFile>& files, std::string* failure) {
    int failed = 0;
    for (const CodeFile& f : files) {
        SaveRefusal why = SaveRefusal::None;
        if (WriteUserFileAtomic(f.path, f.content.data(), f.content.size(), &why)) continue;
        // The count is raised first in the condition, so it is right even when failure is null.
        // Later failures do not replace the first text.
        if (failed++ == 0 && failure) *failure = SaveFailureText(Cp936(u8"代码文件保存失败"), f.path, why);
    }
    return failed;
}

}  // namespace sparvik
