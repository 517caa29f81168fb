// The main window's preview of the program chosen in the file list: its
// track, the code line and points of the element under the mouse, a click
// selecting the element and its code line, panning, zoom, the axis widget's
// view and the replay of the cut. The program belongs to the file list's
// cache; the view keeps only its own view set (transform, settings, replay).
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/draw_elements.h"
#include "core/entity_data.h"
#include "core/view_transform.h"

namespace sparvik {

class HoverWorker;

// What the view needs of the main window and its file list.
class MonitorHost {
public:
    virtual ~MonitorHost() = default;
    // The main window's file-name box (CP936).
    virtual std::string ShownFileName() = 0;
    // The file list's cache entry of a name, looked up (and read and parsed
    // in the background when new; force reads it again). Entries stay where
    // they are while the cache grows; null when the name is not a program.
    virtual CEntityData* LookUpProgram(const std::string& name, bool force) = 0;
    // The cache's entry of a name without adding or reading anything; null
    // when the cache does not hold the name.
    virtual CEntityData* FindProgram(const std::string& name) = 0;
    // Whether an entry is still in the cache (entries are freed when the
    // folder changes or the file goes).
    virtual bool HoldsProgram(const CEntityData* entry) = 0;
    // Starts the background parse of an entry after its text changed.
    virtual void ReloadProgram(CEntityData& entry, const std::string& text) = 0;
    virtual std::string CodeWindowText() = 0;
    // Selects bytes [pos, pos + length) of the code window, scrolled to the line start.
    virtual void SelectCode(int pos, int length) = 0;
    // The configuration's option that shows the selected program here.
    virtual bool ShowSelectedProgram() = 0;
    // The configured background of this view.
    virtual Colour Background() const = 0;
    virtual ViewPresets Presets() const = 0;
};

class CMonitorView : public QWidget {
    Q_OBJECT
public:
    explicit CMonitorView(MonitorHost& host, QWidget* parent = nullptr);
    ~CMonitorView() override;

    void LoadProgram(bool force);
    void Refresh();
    void StartSimulation();
    // The axis widget changed the monitor angles.
    void OnAxisViewChanged();
    // Wheel zoom routed by the main window.
    void WheelTurn(int delta, QPoint pos);
    // Draws the whole picture again (a colour changed).
    void Repaint();

    // The view's own set: transform, settings, hovered and selected element, replay.
    CEntityData m_data;
    std::string m_strShown;
    std::vector<int> m_hovered;
    int m_nHovered = -1, m_nSelected = -1;
    bool m_bReplay = false, m_bReplayPaused = false;
    bool m_bPanning = false;
    QPoint m_ptPanLast, m_ptHover;
    bool m_bCodeEdited = false;
    QString HoverTipText() const { return m_tip; }
    bool HoverRunning() const;
    const CEntityData* Shown() const;
    int Repaints() const { return m_repaints; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    DisplayColours Colours() const;
    void RenderPicture();
    void StopReplay();
    void CancelHover();
    void OnViewRedraw(uint64_t ticket, std::vector<double> distances);
    void OnReplayTick();
    void ReloadEditedProgram();
    IntRect Clip() const { return {0, 0, width(), height()}; }

    MonitorHost& m_host;
    CEntityData* m_pShown = nullptr;  // the cache's entry, checked before every use
    std::shared_ptr<const CEntityData> m_snapshot;
    const CEntityData* m_snapshotOf = nullptr;
    size_t m_snapshotSize = 0;
    std::unique_ptr<HoverWorker> m_worker;
    uint64_t m_ticket = 0;
    QImage m_back;
    bool m_dirty = true;
    int m_repaints = 0;
    WireMarkOverlay m_wire;
    QTimer m_replayTimer, m_endTimer, m_tipTimer;
    QString m_tip;
};

}  // namespace sparvik
