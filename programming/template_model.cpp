#include "programming/template_model.h"

#include <algorithm>

#include "platform/codepage.h"
#include "programming/track_edit_models.h"

namespace sparvik {

namespace {
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}
}  // namespace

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
    for (auto& l : lines) l = Trimmed(l.substr(0, kLineListMaxChars));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

int ClampPolygonSides(int n) { return std::clamp(n, 3, 20); }

std::string CheckTemplateCounts(const TemplateValues& v) {
    const bool bad = (v.tab == 4 && (v.serpN < 0 || v.serpN > kMaxTemplateCount)) ||
                     (v.tab == 0 && v.lineList.size() > static_cast<size_t>(kMaxTemplateCount));
    return bad ? Cp936(u8"输入的数量超出允许范围。") : std::string();
}

}  // namespace sparvik
