/*
 * Computes what the small track-editing dialogs show and hand back: options copied from and to the
 * device, opening values and count limits for arrays, and label texts with three decimals. Nothing
 * is kept between calls outside the structs passed in.
 */
#include "programming/track_edit_models.h"

#include "platform/codepage.h"
#include "programming/dialog_numbers.h"

namespace sparvik {

AutoProgParams AutoProgParams::FromDevice(const CDeviceInfo& d, int ccw) {
    AutoProgParams p;
    p.ccw = ccw;
    p.threadHoleDia = d.m_dThreadHoleDiameter;
    p.leadAngle = d.m_fHoleLeadAngle;
    p.composite = d.m_bEdgeCompositeTaper;
    p.taperFirst = d.m_bTaperFirst != 0 ? 1 : 0;
    p.oneCutStraightMulti = d.m_bTaperOneCutStraightMulti;
    p.straightZ2Thick5 = d.m_bStraightZ2Params;
    return p;
}

void StoreAutoProgParams(CDeviceInfo& d, const AutoProgParams& p) {
    d.m_bStraightZ2Params = p.straightZ2Thick5;
    d.m_bTaperOneCutStraightMulti = p.oneCutStraightMulti;
    d.m_bEdgeCompositeTaper = p.composite;
    d.m_bTaperFirst = p.taperFirst;
    d.m_fHoleLeadAngle = p.leadAngle;
}

std::string ChiplessStepActual(float wireDiameter, float stepFeed) {
    return FormatFixed(static_cast<double>(wireDiameter - stepFeed), 3);
}

// Half the wire is added to the feed: 0.18 and 0.1 give "0.190".
std::string ChiplessLastActual(float wireDiameter, float lastFeed) {
    return FormatFixed(static_cast<double>(lastFeed + wireDiameter / 2.0f), 3);
}

// After a centre pick the array reopens as the circular kind, with count, angle and centre as they
// were left.
void ArrayDialogValues::Open() {
    if (continueFlag) {
        rectangular = 0;
        xFirst = 1;
        return;
    }
    rectangular = 1;
    xFirst = 1;
    totalAngle = 360.0;
    count = 4;
    rows = 4;
    columns = 4;
    rowOffset = 10.0;
    columnOffset = 10.0;
}

std::string CheckArrayCounts(const ArrayDialogValues& p) {
    // Counts below 1 are refused before multiplying, or -2 by -3 would pass as 6. The product is
    // 64-bit because 100000 by 100000 overflows an int.
    const bool bad = p.rectangular ? (p.rows < 1 || p.columns < 1 ||
                                      static_cast<long long>(p.rows) * p.columns > kMaxTemplateCount)
                                   : (p.count < 1 || p.count > kMaxTemplateCount);
    return bad ? Cp936(u8"输入的数量超出允许范围。") : std::string();
}

// The change in radius, not diameter: 0.18 to 0.20 gives "0.010".
std::string WireChangeText(float before, float after) {
    return FormatFixed(static_cast<double>((after - before) / 2.0f), 3);
}

}  // namespace sparvik
