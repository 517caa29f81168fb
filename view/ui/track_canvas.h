// The programming canvas widget: shows a CTrackView from two cached pictures
// (the drawing, the tracks) with the pick feedback and the overlays painted
// over them, and turns Qt's mouse, wheel and key events into the model's
// input calls. A large drawing's picture is rasterised on a worker thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <map>
#include <memory>

#include "view/track_view.h"

class QTimer;

namespace sparvik {

class PaintRecording;
class PictureWorker;

class TrackCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TrackCanvas(QWidget* parent = nullptr);
    ~TrackCanvas() override;

    // The model is not owned; it must outlive its attachment.
    void SetView(CTrackView* view);
    CTrackView* View() const { return m_view; }

    // Window services the host forwards to the canvas.
    void InvalidateRect(const IntRect* rect);
    IntRect Client() const { return {0, 0, width(), height()}; }
    void SetCanvasTimer(int id, int ms);
    void KillCanvasTimer(int id);
    bool CanvasTimerArmed(int id) const;
    void SetCanvasCursor(CanvasCursor cursor);
    void PostCanvasCommand(int id);

    // The flags of an input event as the model takes them.
    static unsigned FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // The character code of a key press (Ctrl+Z 26, Ctrl+Y 25, Esc 27,
    // Enter 13, Backspace 8), or 0 when the key types nothing.
    static int CharCodeOf(const QKeyEvent& event);

    // How often each picture was drawn again (tests and benchmarks).
    int m_drawingRenders = 0;
    int m_tracksRenders = 0;
    // A drawing of at least this many elements has its picture rasterised
    // on a worker thread: the model's calls are kept on this thread and
    // played into an image there, while the canvas shows the last picture
    // moved and scaled to the present view. Smaller drawings are drawn
    // within the paint.
    size_t m_workerFrom = 20000;
    // Whether the drawing's picture shows the drawing as it is now, in the
    // present view and size (false while a worker draws it).
    bool DrawingPictureCurrent() const;
    // The model's calls of a large drawing's picture are kept in parts of
    // about this many milliseconds, the event loop turning between them.
    int m_recordSliceMs = 8;
    // How many parts the last picture's recording took, and how many
    // elements it walked (the visible ones of a zoomed-in view).
    int m_lastRecordSlices = 0;
    size_t m_lastRecordWalked = 0;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    // The right button belongs to the canvas: no window around it opens its
    // own menu (which would swallow the next click).
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    // Where a picture was drawn: a drawing point's pixel is the offset plus
    // the first two rows of the view matrix times the point.
    struct PicturePlace {
        double offsetX = 0.0, offsetY = 0.0;
        double matrix[6] = {};
        uint64_t drawing = 0;  // which drawing (the view's count of replacements)
    };
    PicturePlace PresentPlace() const;
    void RenderPictures();
    // The drawing's picture by a worker: the model's calls are kept here and
    // the worker plays them into an image.
    void StartDrawingPicture();
    // Records the next part of the pending picture; once all is kept the
    // worker plays it. A view or drawing that changed meanwhile drops it.
    void ContinueRecording();
    // The worker's finished picture, taken on this thread.
    void CollectPicture();
    void DrawingPictureReady(uint64_t ticket, QImage picture);
    // The last drawing picture, moved and scaled from where it was drawn to
    // the present view, over the background.
    void PaintStandIn(QPainter& p);
    void DropPendingPicture();

    CTrackView* m_view = nullptr;
    QImage m_drawingPicture;
    PicturePlace m_drawingPlace;
    QImage m_tracksPicture;
    uint64_t m_drawingGen = 0;
    // The worker's picture asked for last: its number, generation, size and place.
    uint64_t m_pictureTicket = 0;
    uint64_t m_pendingGen = 0;
    QSize m_pendingSize;
    PicturePlace m_pendingPlace;
    bool m_picturePending = false;
    // The size of the last recording, to take room for the next at once.
    size_t m_recordedCalls = 0, m_recordedSteps = 0;
    std::unique_ptr<PictureWorker> m_worker;  // started for the first large drawing
    // The picture being recorded in parts.
    std::shared_ptr<PaintRecording> m_recording;
    std::unique_ptr<CTrackView::DrawingLayerWalk> m_recordWalk;
    QTimer* m_recordTimer = nullptr;
    uint64_t m_tracksGen = 0;
    std::map<int, QTimer*> m_timers;
};

// The window half of TrackViewHost, served by a canvas; the main window
// (or a test) supplies the rest.
class CanvasWindowHost : public TrackViewHost {
public:
    void Invalidate(const IntRect* rect) override;
    IntRect ClientRect() const override;
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;
    void SetCursor(CanvasCursor cursor) override;
    void CaptureMouse(bool) override {}  // Qt keeps the pointer with the widget its button went down on
    void SetFocus() override;
    void PostCommand(int id) override;
    int TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint point) override;
    void ShowToolTip(const std::string& text, const IntRect& rect, int ms) override;

    TrackCanvas* m_canvas = nullptr;
};

}  // namespace sparvik
