#include "programming/template_model.h"

#include <algorithm>

#include "core/field_number.h"
#include "platform/codepage.h"
#include "programming/dialog_numbers.h"
#include "programming/track_edit_models.h"

namespace sparvik {



namespace {
// Stripping \r here is what lets SplitLines cut at LF alone and still accept CR LF. Text of blanks
// alone gives an empty string.
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}
}  // namespace

// What follows the last LF counts as a line even when empty: "a\r\nb\n" gives "a", "b" and "", and
// empty text gives one empty line.
std::vector<std::string> LineListEditor::SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        lines.push_back(Trimmed(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start)));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

std::string LineListEditor::Rewrite(const std::string& text, const std::string& length, const std::string& angle,
                                    const std::string& sep) const {
    if (length.empty() || angle.empty()) return text;
    auto lines = SplitLines(text);
    // A caret past the end pads with empty lines: one line and m_line 2 give three. RememberLine
    // keeps the index from going negative, so the cast cannot wrap.
    if (static_cast<size_t>(m_line) >= lines.size()) lines.resize(static_cast<size_t>(m_line) + 1);
    lines[static_cast<size_t>(m_line)] = length + " " + angle;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += sep;
        out += lines[i];
    }
    return out;
}

std::vector<std::string> LineListEditor::FinalLines(const std::string& text) {
    auto lines = SplitLines(text);
    // Trimmed again because the cut can leave a blank at the end. Empty lines at the end are then
    // dropped, those between others stay.
    for (auto& l : lines) l = Trimmed(l.substr(0, kLineListMaxChars));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

int ClampPolygonSides(int n) { return std::clamp(n, 3, 20); }

TemplateRefusal CheckTemplateNumbers(const TemplateValues& v) {
    struct Value {
        double value;
        const char8_t* name;
        int edit;
    };
    std::vector<Value> values;
    switch (v.tab) {
        case 0: {
            // Every number of a handwritten line: pieces between blanks and
            // commas (ASCII or the full-width one), each read from its start.
            for (const std::string& line : v.lineList) {
                // Walked a character at a time, so that a trail byte never
                // starts a match.
                std::string t;
                t.reserve(line.size());
                for (size_t i = 0; i < line.size(); ++i) {
                    const unsigned char c = static_cast<unsigned char>(line[i]);
                    // A byte from 0x81 up takes the next one with it, so in B0 A3 AC B1 the middle
                    // two do not read as a comma. At the end of the line it is copied alone.
                    if (c >= 0x81 && i + 1 < line.size()) {
                        if (c == 0xA3 && static_cast<unsigned char>(line[i + 1]) == 0xAC) t += ' ';
                        else t.append(line, i, 2);
                        ++i;
                    } else {
                        t += c == ',' ? ' ' : line[i];
                    }
                }
                size_t b = 0;
                while ((b = t.find_first_not_of(' ', b)) != std::string::npos) {
                    const size_t e = std::min(t.find(' ', b), t.size());
                    // "10,45" has become "10 45" by now and yields 10 and 45.
                    values.push_back({LeadingNumber(t.substr(b, e - b)), u8"手写参数", 1044});
                    b = e;
                }
            }
            break;
        }
        case 1:
            values = {{v.circleDia, u8"圆直径D", 1042}, {v.circleLead, u8"引线长度", 1043},
                      {v.circleAngle, u8"切入点角度A", 1044}};
            break;
        case 2:
            values = {{v.rectWidth, u8"宽度B", 1042}, {v.rectHeight, u8"高度H", 1043}, {v.rectLead, u8"引线长", 1044}};
            break;
        case 3: values = {{v.polyDia, u8"内切圆直径", 1043}, {v.polyLead, u8"引线长", 1044}}; break;
        case 4: values = {{v.serpA, u8"A", 1042}, {v.serpB, u8"B", 1043}}; break;
        default: break;
    }
    for (const Value& x : values) {
        const NumberField field{x.name, -kTemplateLimit, kTemplateLimit};
        if (!FitsField(x.value, field)) return {FieldRangeMessage(field), x.edit};
    }
    return {};
}

// N from 0 to 10000 passes on the serpentine page, and up to 10000 lines on the line page.
std::string CheckTemplateCounts(const TemplateValues& v) {
    const bool bad = (v.tab == 4 && (v.serpN < 0 || v.serpN > kMaxTemplateCount)) ||
                     (v.tab == 0 && v.lineList.size() > static_cast<size_t>(kMaxTemplateCount));
    return bad ? Cp936(u8"输入的数量超出允许范围。") : std::string();
}

}  // namespace sparvik
