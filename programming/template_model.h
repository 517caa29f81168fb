// The cutting-template pages without their windows: the values each page
// keeps, the line list the line page edits, and the checks before the
// canvas builds anything from them.
#pragma once

#include <string>
#include <vector>

namespace sparvik {

// The angle buttons of the line page write their own captions ("235", not
// 225: that is what the page has always written).
inline constexpr const char* kLineAngleButtons[8] = {"0", "45", "90", "135", "180", "235", "270", "315"};
inline constexpr size_t kLineListMaxChars = 495;

// The line page's editor: the handwritten lines and the line of the caret.
class LineListEditor {
public:
    // Lines of the edit's text (CR LF or LF), each trimmed.
    static std::vector<std::string> SplitLines(const std::string& text);
    // Caret moved into line index (remembered when the edit gains or loses
    // the focus).
    void RememberLine(int index) { m_line = index < 0 ? 0 : index; }
    int Line() const { return m_line; }
    // Length or angle changed: when both are non-empty the remembered line
    // becomes "length angle"; returns the new text (lines joined by sep), or
    // the text unchanged.
    std::string Rewrite(const std::string& text, const std::string& length, const std::string& angle,
                        const std::string& sep = "\r\n") const;
    // The line list kept when the page closes: each line trimmed and cut to
    // 495 characters.
    static std::vector<std::string> FinalLines(const std::string& text);

private:
    int m_line = 0;
};

struct TemplateValues {
    int tab = 0;            // 0 line, 1 circle, 2 rectangle, 3 polygon, 4 serpentine
    int generateTrack = 1;  // 生成轨迹
    // line
    std::string lineLength, lineAngle;
    std::vector<std::string> lineList;
    // circle
    double circleDia = 8.21, circleLead = 2.0, circleAngle = 180.0;
    int circleOuter = 1;
    // rectangle
    double rectWidth = 10.21, rectHeight = 10.21, rectLead = 2.0;
    int rectLeadPos = 0;
    int rectOuter = 1;
    // polygon
    int polySides = 6;
    double polyDia = 8.21, polyLead = 2.0;
    int polyLeadPoint = 1, polyRotation = 0;
    int polyOuter = 1;
    // serpentine
    double serpA = 0.0, serpB = 0.0;
    int serpN = 0;
    int serpAlongY = 0;
};

// The largest length, diameter or angle a template takes, either sign.
inline constexpr double kTemplateLimit = 10000.0;

// The numbers of the current page, read as the page reads them, against
// their fields: lengths, diameters and angles within +-10000 (so that no
// shape is built from 1e308 into infinite lengths and NaN). The refusal
// names the field (UTF-8) with the edit to focus (1044 on the line page is
// the handwritten list); an empty message when all fit.
struct TemplateRefusal {
    std::string message;
    int edit = 0;
};
TemplateRefusal CheckTemplateNumbers(const TemplateValues& v);

// Sides as typed, clamped to 3..20.
int ClampPolygonSides(int n);
// Refusal text (CP936) when the serpentine's N or the line list is beyond
// the allowed count; empty when fine.
std::string CheckTemplateCounts(const TemplateValues& v);

}  // namespace sparvik
