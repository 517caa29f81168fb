// The tile's track check after a position report of a running machine:
// whether the reported position lies on the element the machine reports,
// how much of that element is cut (what the trace draws and the run end
// measures), and the deviation count that stops a machine gone astray.
#include <algorithm>

#include "comm/send_engine.h"
#include "comm/ui/device_panel.h"
#include "config/device_task.h"
#include "core/geometry.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

class TileTrackHooks : public ITrackFollowHooks {
public:
    TileTrackHooks(CDevicePanel& tile, ITileServices* services) : m_tile(tile), m_services(services), m_d(tile.Device()) {}

    const CEntityData& TopProfile() override { return m_d.m_taskTop; }
    // A one-profile program holds the same elements in both sets; a bottom
    // set that does not pair with the top is not measured against.
    const CEntityData& BottomProfile() override {
        const CEntityData& b = m_d.m_taskBottom;
        return b.m_arrElements.size() == m_d.m_taskTop.m_arrElements.size() ? b : m_d.m_taskTop;
    }
    // The device counts micrometres from the two sets' origins; X, Y is the
    // lower guide, U, V the upper guide's offset (the report of a one-axis
    // pair controller copies X, Y into them).
    void TrackPoint(Point3& top, Point3& bottom) override {
        const CEntityData& t = TopProfile();
        TrackPointInput in;
        in.top = t.m_ptOrigin;
        in.bottom = BottomProfile().m_ptOrigin;
        in.baseOffset = {static_cast<double>(m_d.m_nPosX), static_cast<double>(m_d.m_nPosY), 0.0};
        in.upperGuideOffset = {static_cast<double>(m_d.m_nPosU), static_cast<double>(m_d.m_nPosV), 0.0};
        in.taper = t.CutMode() > 0;
        in.h0 = m_d.m_fGuideDistance;
        in.h1 = m_d.m_fGuideHeight;
        in.h2 = t.m_fThickness;
        in.millimetres = t.m_bUnitMM != 0;
        if (in.taper) in.wireCorrection = TaperLengthCorrection(m_d, in.millimetres ? 1 : 0);
        ComputeTrackPoint(in, top, bottom);
    }
    bool Backward() override { return m_d.m_bRunReverse != 0; }
    bool ControllerCondition() override {
        return (m_d.m_nRunState & 0x0F) == 1 && (m_d.m_nMachineBits & 0x60) == 0 &&
               (m_d.m_nControllerKind > 5 || m_d.m_nControllerVersion > 16);
    }
    bool IsCurrentDevice() override { return m_tile.IsCurrentDevice(); }
    bool DeviationFlag() override { return m_d.m_bDeviation != 0; }
    void SetDeviationFlag() override { m_d.m_bDeviation = 1; }
    void SetInElementLength(double length) override {
        m_d.m_dElementDistance = length;
        m_tile.Model().cutLength = length;
    }
    void ClearSpeeds() override { m_d.m_dSpeed = 0.0; }
    void SendCommand(uint8_t code, const std::string& payload, uint8_t tag) override {
        if (SendEngine* e = m_tile.Engine())
            e->SendDeviceCommand(m_tile.Model().m_nLayout, m_tile.Model().m_nDevice, code, payload, tag, true);
    }
    void ShowDeviationWarning() override {
        if (m_services)
            m_services->ShowWarning(Cp936(u8"出错"), Cp936(u8"检测到出现轨迹计算偏差，建议退出程序并核对后重新执行！"));
    }
    void InvalidateMain() override {
        if (QWidget* w = m_tile.window()) w->update();
    }
    void RepaintTile() override { m_tile.update(); }

    // The machine is searched for from the element it reports on, in the
    // run's direction (device_tile.cpp).
    bool Resync() override {
        Point3 pt{}, pb{};
        TrackPoint(pt, pb);
        return ResyncTrack(m_tile.Model(), m_d, TopProfile(), BottomProfile(), pt, pb, Backward());
    }
    void RefreshTraceAfterResync() override {
        const int end = m_d.m_nRunEndSegment - 1;
        const bool before = Backward() ? m_d.m_nCurrentElement >= end : m_d.m_nCurrentElement <= end;
        if (before && m_services) m_services->TraceDeviceUpdate(m_tile.Model().m_nLayout, m_tile.Model().m_nDevice);
    }

private:
    CDevicePanel& m_tile;
    ITileServices* m_services;
    CDeviceInfo& m_d;
};

}  // namespace

void CDevicePanel::CheckTrack() {
    TileTrackHooks hooks(*this, m_services);
    sparvik::CheckTrack(m_model, hooks);
}

}  // namespace sparvik
