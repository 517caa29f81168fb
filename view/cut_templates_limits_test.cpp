// The template builder refuses values past the dialog's limits whoever
// calls it (values from a damaged settings file too): at the limits every
// element it builds is finite, past them it builds nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "programming/template_model.h"
#include "programming/track_edit_models.h"
#include "view/cut_templates.h"

namespace sparvik {
namespace {

// Looks at the plane coordinates, the arc fields and the length, not at z. An empty list passes,
// so refused shapes satisfy this too and the tests check emptiness separately.
bool AllFinite(const std::vector<PathElement>& es) {
    for (const PathElement& e : es)
        for (double v : {e.start.x, e.start.y, e.end.x, e.end.y, e.centre.x, e.centre.y, e.radius, e.startAngle,
                         e.sweep, e.length})
            if (!std::isfinite(v)) return false;
    return true;
}

// The base values for tabs 1 to 4 pass their own checks, so when a row replaces one field, only
// that field can turn the result from built to refused.
TemplateValues Tab(int tab) {
    TemplateValues v;
    v.tab = tab;
    v.circleDia = 10;
    v.circleLead = 2;
    v.circleAngle = 0;
    v.rectWidth = 10;
    v.rectHeight = 5;
    v.rectLead = 2;
    v.polySides = 6;
    v.polyDia = 10;
    v.polyLead = 2;
    v.serpA = 5;
    v.serpB = 2;
    v.serpN = 3;
    return v;
}

TEST(TemplateLimits, ValuesAtAndPastTheLimits) {
    const double L = kTemplateLimit;
    const double huge = 1e308, inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        int tab;
        // A pointer to member lets one loop overwrite a different field in each row.
        double TemplateValues::* field;
        double value;
        bool builds;
    } rows[] = {
        {"circle D at limit", 1, &TemplateValues::circleDia, L, true},
        {"circle D past", 1, &TemplateValues::circleDia, L * 1.0001, false},
        {"circle D 1e308", 1, &TemplateValues::circleDia, huge, false},
        {"circle lead at limit", 1, &TemplateValues::circleLead, L, true},
        {"circle lead inf", 1, &TemplateValues::circleLead, inf, false},
        {"rect B at limit", 2, &TemplateValues::rectWidth, L, true},
        {"rect B past", 2, &TemplateValues::rectWidth, L + 1, false},
        {"rect H nan", 2, &TemplateValues::rectHeight, nan, false},
        {"rect lead 1e308", 2, &TemplateValues::rectLead, huge, false},
        {"polygon D at limit", 3, &TemplateValues::polyDia, L, true},
        {"polygon D 1e308", 3, &TemplateValues::polyDia, huge, false},
        {"polygon lead past", 3, &TemplateValues::polyLead, L + 1, false},
        {"serpentine A at limit", 4, &TemplateValues::serpA, L, true},
        {"serpentine A -limit", 4, &TemplateValues::serpA, -L, true},
        {"serpentine A 1e308", 4, &TemplateValues::serpA, huge, false},
        {"serpentine B at limit", 4, &TemplateValues::serpB, L, true},
        {"serpentine B -1e308", 4, &TemplateValues::serpB, -huge, false},
        {"serpentine B nan", 4, &TemplateValues::serpB, nan, false},
    };
    for (const Row& r : rows) {
        TemplateValues v = Tab(r.tab);
        v.*r.field = r.value;
        // With b at the limit the far end lies at (2n - 1) * b, which is 19997 times the limit, so
        // the coordinates grow largest here.
        if (r.tab == 4) v.serpN = 9999;  // the longest serpentine there is
        const auto shape = BuildTemplateShape(v);
        EXPECT_EQ(!shape.empty(), r.builds) << r.name;
        EXPECT_TRUE(AllFinite(shape)) << r.name;
    }
}

TEST(TemplateLimits, LineListAtAndPastTheLimits) {
    // The first row mixes both notations: "10000 45" is a length with an angle, "-10000,10000" a
    // move in x and y. The last row starts with a valid line to show that elements already built
    // are thrown away too.
    struct Row {
        std::vector<std::string> lines;
        bool builds;
    } rows[] = {
        {{"10000 45", "-10000,10000"}, true},
        {{"10000.5 45"}, false},
        {{"10 1e308"}, false},  // an angle past the limit
        {{"1e308,0"}, false},
        {{"5,5", "0,-1e308"}, false},  // one bad line refuses the list
    };
    for (const Row& r : rows) {
        const auto shape = BuildLineList(r.lines);
        EXPECT_EQ(!shape.empty(), r.builds) << r.lines[0];
        EXPECT_TRUE(AllFinite(shape)) << r.lines[0];
    }
    // A list longer than the dialog takes builds nothing.
    std::vector<std::string> many(static_cast<size_t>(kMaxTemplateCount) + 1, "10000 0");
    // Each line would be accepted on its own; only the count, one above the maximum, refuses the
    // list.
    EXPECT_TRUE(BuildLineList(many).empty());
    // Now the count is exactly the maximum. Each line adds one element of 10000 along +x, so the
    // sizes must match and the end points add up to 10000 times the count.
    many.pop_back();
    const auto longest = BuildLineList(many);
    EXPECT_EQ(longest.size(), many.size());
    EXPECT_TRUE(AllFinite(longest));
}

}  // namespace
}  // namespace sparvik
