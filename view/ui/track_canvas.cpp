/*
 * Paints a view from two cached images and passes input on to it. On each paint of a loaded view,
 * RenderPictures compares size and generation and redraws what is out of date: a small drawing at
 * once, a large one by recording it in timed slices and playing the recording, on the worker
 * unless it has text. Until that picture is ready, the older one is scaled into place. The ticket,
 * generation, size and place noted at the start decide whether a result still counts.
 * CanvasWindowHost hands the model's window calls to its canvas.
 */
#include "view/ui/track_canvas.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "view/ui/canvas_menu.h"
#include "view/ui/paint_recording.h"
#include "view/ui/picture_worker.h"
#include "widgets/qt_painter.h"

namespace sparvik {

namespace {
// How often the loading caption's progress is drawn again.
constexpr int kLoadingRepaintMs = 100;
// The last picture stands in for the present view only this far scaled:
// beyond it, it would show a few blurred pixels or a speck.
constexpr double kStandInScaleLimit = 64.0;
// The fraction is cut off, not rounded: 12.7 becomes 12.
IntPoint ToPoint(const QPointF& p) { return {static_cast<int>(p.x()), static_cast<int>(p.y())}; }
}  // namespace

TrackCanvas::TrackCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trackView"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background before a paint with this attribute, so each path through
    // paintEvent must cover the whole update region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TrackCanvas::~TrackCanvas() {
    m_recordWalk.reset();
    // The worker posts its word to this canvas: it ends first.
    m_worker.reset();
}

void TrackCanvas::SetView(CTrackView* view) {
    m_view = view;
    m_drawingGen = m_tracksGen = 0;
    // Another model's picture stands in for nothing.
    DropPendingPicture();
    // A null image never matches the size of a visible canvas, so the next paint asks for the new
    // model's picture even if both models have the same generation number.
    m_drawingPicture = QImage();
    if (m_view)
        // The simulation draws its trail into the track picture, tick by tick.
        m_view->m_outputs.paintOnTracks = [this](const std::function<void(Painter&)>& paint) {
            // A detached view still holds this callback after SetView(nullptr); the test of m_view
            // then makes it do nothing. An image without width or height could not be painted on.
            if (!m_view || width() <= 0 || height() <= 0) return;
            // Brings the track picture up to date first. Otherwise the trail would go onto an
            // outdated picture and be lost when the next paint replaces it.
            RenderPictures();
            QPainter p(&m_tracksPicture);
            QtPainter qp(p, Client());
            paint(qp);
        };
    if (m_view) m_view->ResetView();
    update();
}

void TrackCanvas::InvalidateRect(const IntRect* rect) {
    if (rect)
        update(QRect(rect->left, rect->top, rect->Width(), rect->Height()));
    else
        update();
}

void TrackCanvas::SetCanvasTimer(int id, int ms) {
    // The reference is to the map's own slot, made null on the first use of an id, so the timer
    // stored below is found again next time. Starting a running timer restarts it with the new
    // interval.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] {
            if (m_view) m_view->OnTimer(id);
        });
    }
    t->start(ms);
}

// The timer is only stopped; it stays in the map for the next SetCanvasTimer with the same id.
void TrackCanvas::KillCanvasTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second) it->second->stop();
}

bool TrackCanvas::CanvasTimerArmed(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

void TrackCanvas::SetCanvasCursor(CanvasCursor cursor) {
    switch (cursor) {
        case CanvasCursor::Blank: setCursor(Qt::BlankCursor); break;
        case CanvasCursor::ClosedHand: setCursor(Qt::ClosedHandCursor); break;
        default: unsetCursor(); break;
    }
}

void TrackCanvas::PostCanvasCommand(int id) { PostCommand(this, id); }

unsigned TrackCanvas::FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned f = 0;
    if (buttons & Qt::LeftButton) f |= kFlagLeft;
    if (buttons & Qt::RightButton) f |= kFlagRight;
    if (buttons & Qt::MiddleButton) f |= kFlagMiddle;
    if (modifiers & Qt::ShiftModifier) f |= kFlagShift;
    if (modifiers & Qt::ControlModifier) f |= kFlagControl;
    return f;
}

int TrackCanvas::CharCodeOf(const QKeyEvent& e) {
    const bool ctrl = e.modifiers() & Qt::ControlModifier;
    switch (e.key()) {
        case Qt::Key_Escape: return kCharEscape;
        case Qt::Key_Return:
        case Qt::Key_Enter: return kCharEnter;
        case Qt::Key_Backspace: return kCharBackspace;
        case Qt::Key_Z:
            if (ctrl) return kCharUndo;
            break;
        case Qt::Key_Y:
            if (ctrl) return kCharRedo;
            break;
        default: break;
    }
    // Keys held with Ctrl can carry control characters as their text, which would pass the range
    // test below. Only the combinations handled above get through.
    if (ctrl) return 0;
    const QString text = e.text();
    // Only single ASCII characters count: "A" gives 65, while an accented letter or a text of
    // several characters gives 0.
    if (text.size() == 1 && text.at(0).unicode() > 0 && text.at(0).unicode() < 128) return text.at(0).unicode();
    return 0;
}

bool TrackCanvas::event(QEvent* e) {
    // Commands posted with PostCommand come back here from the event loop. Application messages
    // end here even when no view is attached to take them.
    if (const AppMessageEvent* m = AsAppMessage(e)) {
        if (m->message == WM_COMMAND && m_view) m_view->OnCommand(static_cast<int>(m->wParam));
        return true;
    }
    // Esc, Enter and Tab belong to the canvas, never to a dialog around it.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // reaches keyPressEvent instead of setting off a shortcut.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

// Needs an attached view. Two places can be compared to tell whether a picture still fits, or how
// far it has to be moved and scaled.
TrackCanvas::PicturePlace TrackCanvas::PresentPlace() const {
    PicturePlace place;
    const CEntityData& d = m_view->m_drawing;
    place.offsetX = d.m_dOffsetX;
    place.offsetY = d.m_dOffsetY;
    std::copy(d.m_matView, d.m_matView + 6, place.matrix);
    place.drawing = m_view->DrawingReplacements();
    return place;
}

// Needs an attached view. Afterwards the track picture is current, but the drawing picture may
// still be the old one when a large drawing is pending; paintEvent has to ask
// DrawingPictureCurrent before using it as it stands.
void TrackCanvas::RenderPictures() {
    const QSize size = this->size();
    const IntRect bounds = Client();
    const uint64_t drawingGen = m_view->DrawingGeneration();
    if (m_drawingPicture.size() != size || m_drawingGen != drawingGen) {
        if (m_view->m_drawing.m_arrElements.size() >= m_workerFrom) {
            // Paints that come while the right picture is already pending must not restart it, or
            // frequent repaints would keep it from ever being finished.
            if (!m_picturePending || m_pendingGen != drawingGen || m_pendingSize != size) StartDrawingPicture();
        } else {
            // A drawing that has shrunk below the limit may still have a large picture under way,
            // which must not replace the one drawn here.
            DropPendingPicture();
            m_drawingPicture = QImage(size, QImage::Format_RGB32);
            QPainter p(&m_drawingPicture);
            QtPainter qp(p, bounds);
            m_view->PaintLayer(qp, CTrackView::Layer::Drawing);
            m_drawingGen = drawingGen;
            m_drawingPlace = PresentPlace();
            ++m_drawingRenders;
        }
    }
    if (m_tracksPicture.size() != size || m_tracksGen != m_view->TracksGeneration()) {
        m_tracksPicture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // The track picture is laid over the drawing and the feedback, so whatever has no track
        // must stay transparent.
        m_tracksPicture.fill(Qt::transparent);
        QPainter p(&m_tracksPicture);
        QtPainter qp(p, bounds);
        m_view->PaintLayer(qp, CTrackView::Layer::Tracks);
        m_tracksGen = m_view->TracksGeneration();
        ++m_tracksRenders;
    }
}

bool TrackCanvas::DrawingPictureCurrent() const {
    return m_view && m_drawingPicture.size() == size() && m_drawingGen == m_view->DrawingGeneration();
}

void TrackCanvas::StartDrawingPicture() {
    // The model's calls are kept here, on the thread that owns the model;
    // the worker sees only the kept calls, in pixels. A big drawing's calls
    // are kept in parts, so that the event loop turns meanwhile.
    const QSize size = this->size();
    const IntRect bounds = Client();
    // The walk writes into the recording it was given by reference, so it goes before that
    // recording is replaced.
    m_recordWalk.reset();
    m_recording = std::make_shared<PaintRecording>(bounds);
    // Takes the last recording's size plus an eighth, so that similar drawings seldom make the
    // vectors grow: after 80000 calls there is room for 90000. The first time both numbers are
    // zero.
    m_recording->Reserve(m_recordedCalls + m_recordedCalls / 8, m_recordedSteps + m_recordedSteps / 8);
    m_recordWalk = m_view->BeginDrawingLayer(*m_recording);
    m_lastRecordSlices = 0;
    m_lastRecordWalked = m_recordWalk->Walked();
    ++m_drawingRenders;
    // From here on a result with an earlier ticket is refused, even one already finished and
    // waiting to be collected.
    ++m_pictureTicket;
    m_pendingGen = m_view->DrawingGeneration();
    m_pendingSize = size;
    m_pendingPlace = PresentPlace();
    m_picturePending = true;
    // Stops an older picture now, rather than when the new recording is handed over many slices
    // later.
    if (m_worker) m_worker->Cancel();
    ContinueRecording();
}

void TrackCanvas::ContinueRecording() {
    // Runs first straight from StartDrawingPicture, then from the timer for each further slice.
    if (!m_recordWalk || !m_recording || !m_view) return;
    // The walk reads the live model, and events are handled between slices. Going on after a pan,
    // zoom, resize or edit would mix two states in one picture, so any difference gives up the
    // recording.
    const PicturePlace now = PresentPlace();
    if (m_pendingGen != m_view->DrawingGeneration() || m_pendingSize != size() ||
        std::memcmp(now.matrix, m_pendingPlace.matrix, sizeof now.matrix) != 0 || now.offsetX != m_pendingPlace.offsetX ||
        now.offsetY != m_pendingPlace.offsetY || now.drawing != m_pendingPlace.drawing) {
        // The next paint asks for the picture of the view as it is now.
        m_recordWalk.reset();
        m_recording.reset();
        m_picturePending = false;
        update();
        return;
    }
    ++m_lastRecordSlices;
    QElapsedTimer slice;
    slice.start();
    constexpr size_t kStep = 8192;
    bool done = false;
    // The clock is read only between steps, so a slice does at least one step and may run over by
    // part of one. With 8 ms allowed and steps of 3 ms, it ends after the third step, at 9 ms.
    while (!(done = m_recordWalk->Step(kStep)) && slice.elapsed() < m_recordSliceMs) {
    }
    if (!done) {
        if (!m_recordTimer) {
            m_recordTimer = new QTimer(this);
            m_recordTimer->setSingleShot(true);
            connect(m_recordTimer, &QTimer::timeout, this, [this] { ContinueRecording(); });
        }
        // A timer of zero lets the waiting window events be handled before the next slice, which
        // keeps the canvas responsive.
        m_recordTimer->start(0);
        return;
    }
    // With the walk gone and the recording moved out, nothing writes to it any more; the worker
    // can therefore read it without a lock.
    m_recordWalk.reset();
    std::shared_ptr<PaintRecording> recording = std::move(m_recording);
    m_recordedCalls = recording->Calls();
    m_recordedSteps = recording->Steps();
    const uint64_t ticket = m_pictureTicket;
    // Fonts stay on this thread.
    if (recording->HasText()) {
        // Plays to the end on this thread, with no early stop. If the first slice recorded
        // everything, this happens inside RenderPictures, and the same paint already shows the new
        // picture.
        DrawingPictureReady(ticket, PictureWorker::Play(*recording, m_pendingSize, Client()));
        return;
    }
    // The callback runs on the worker thread and must not touch the canvas there. The queued call
    // carries CollectPicture over to the canvas's own thread.
    if (!m_worker)
        m_worker = std::make_unique<PictureWorker>(
            [this] { QMetaObject::invokeMethod(this, [this] { CollectPicture(); }, Qt::QueuedConnection); });
    m_worker->Draw(ticket, std::move(recording), m_pendingSize, Client());
}

void TrackCanvas::CollectPicture() {
    uint64_t ticket = 0;
    QImage picture;
    // Nothing may be left to take: Cancel may have come after the word was posted, or two pictures
    // were finished before the first call ran, which then took the newer one.
    if (m_worker && m_worker->Take(ticket, picture)) DrawingPictureReady(ticket, std::move(picture));
}

void TrackCanvas::DrawingPictureReady(uint64_t ticket, QImage picture) {
    // A picture of a view or drawing asked for before the last one is dropped.
    if (!m_picturePending || ticket != m_pictureTicket) return;
    m_picturePending = false;
    m_drawingPicture = std::move(picture);
    // The generation and place are those noted when recording began, not the present ones. If the
    // view has moved since, the picture does not count as current, and the next paint shows it
    // scaled and asks for another.
    m_drawingGen = m_pendingGen;
    m_drawingPlace = m_pendingPlace;
    update();
}

// Gives up the recording and the worker's job but leaves m_drawingPicture alone, so it can still
// stand in.
void TrackCanvas::DropPendingPicture() {
    m_picturePending = false;
    m_recordWalk.reset();
    m_recording.reset();
    if (m_recordTimer) m_recordTimer->stop();
    ++m_pictureTicket;
    if (m_worker) m_worker->Cancel();
}

void TrackCanvas::PaintStandIn(QPainter& p) {
    p.fillRect(rect(), ToQColor(m_view->Colours().trackViewBack));
    if (m_drawingPicture.isNull()) return;
    // A zoom or pan scales the view matrix and moves the offset: the new
    // pixel is k times the old one plus a shift. A turned view has no such
    // k, and only the background shows until the picture comes.
    const PicturePlace now = PresentPlace();
    const PicturePlace& was = m_drawingPlace;
    // Another drawing's picture would be wrong at any scale.
    if (now.drawing != was.drawing) return;
    double nowNorm = 0.0, wasNorm = 0.0;
    for (int i = 0; i < 6; ++i) {
        nowNorm += now.matrix[i] * now.matrix[i];
        wasNorm += was.matrix[i] * was.matrix[i];
    }
    // Written as a negated comparison so that NaN is turned away as well as zero, before the
    // division.
    if (!(wasNorm > 0.0) || !std::isfinite(nowNorm)) return;
    // The sum of squares grows with the square of the scale: from 4 to 16 gives k = 2.
    const double k = std::sqrt(nowNorm / wasNorm);
    if (!(k > 1.0 / kStandInScaleLimit && k < kStandInScaleLimit)) return;
    // Each entry must be k times the old one, within a billionth of the matrix's size to allow for
    // rounding. As k is positive, a mirrored view fails here just as a turned one does.
    for (int i = 0; i < 6; ++i)
        if (std::abs(now.matrix[i] - k * was.matrix[i]) > 1e-9 * std::sqrt(nowNorm)) return;
    p.save();
    // A point's old pixel is was.offset + v and its new one now.offset + k * v, which gives k *
    // old + (now.offset - k * was.offset). With k = 2 and the offset going from 100 to 50, the
    // shift is -150: old pixel 120 lands on 90, which is 50 + 2 * 20.
    p.setTransform(QTransform(k, 0, 0, k, now.offsetX - k * was.offsetX, now.offsetY - k * was.offsetY), true);
    p.drawImage(0, 0, m_drawingPicture);
    p.restore();
}

void TrackCanvas::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!m_view) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    (void)e;  // the painter is clipped to the update region already
    QtPainter qp(p, Client());
    if (m_view->DrawingLoading()) {
        // The importer owns the drawing: only its caption and progress,
        // looked at again while it works.
        p.fillRect(rect(), ToQColor(m_view->Colours().trackViewBack));
        m_view->Paint(qp);
        // Each loading paint orders the next one, so the chain ends by itself with the first paint
        // after loading.
        QTimer::singleShot(kLoadingRepaintMs, this, qOverload<>(&QWidget::update));
        return;
    }
    m_view->BeginPaint();
    RenderPictures();
    if (DrawingPictureCurrent())
        p.drawImage(0, 0, m_drawingPicture);
    else
        PaintStandIn(p);
    // The order sets what covers what: feedback lies over the drawing, the tracks over the
    // feedback, and the overlays on top. Feedback and overlays are painted afresh each time and
    // never enter the cached pictures.
    m_view->PaintLayer(qp, CTrackView::Layer::Feedback);
    p.drawImage(0, 0, m_tracksPicture);
    m_view->EndPaint();
    m_view->PaintLayer(qp, CTrackView::Layer::Overlays);
}

void TrackCanvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_view) m_view->ResetView();
}

void TrackCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (m_view) m_view->OnMouseMove(ToPoint(e->position()), FlagsOf(e->buttons(), e->modifiers()));
}

void TrackCanvas::mousePressEvent(QMouseEvent* e) {
    if (!m_view) return;
    const IntPoint p = ToPoint(e->position());
    if (e->button() == Qt::LeftButton) m_view->OnLButtonDown(p, FlagsOf(e->buttons(), e->modifiers()));
    if (e->button() == Qt::MiddleButton) m_view->OnMButtonDown(p);
    if (e->button() == Qt::RightButton) m_view->OnRButtonDown(p, FlagsOf(e->buttons(), e->modifiers()));
}

void TrackCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_view) return;
    const IntPoint p = ToPoint(e->position());
    if (e->button() == Qt::MiddleButton) m_view->OnMButtonUp(p);
    if (e->button() == Qt::RightButton) m_view->OnRButtonUp(p, FlagsOf(e->buttons(), e->modifiers()));
    if (e->button() == Qt::LeftButton) m_view->OnLButtonUp(p, FlagsOf(e->buttons(), e->modifiers()));
}

void TrackCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_view && e->button() == Qt::LeftButton) m_view->OnLButtonDblClk(ToPoint(e->position()));
}

void TrackCanvas::wheelEvent(QWheelEvent* e) {
    if (m_view) m_view->OnWheel(e->angleDelta().y(), ToPoint(e->position()));
    // Accepted even without a view, so that no scrolling parent takes the wheel.
    e->accept();
}

void TrackCanvas::keyPressEvent(QKeyEvent* e) {
    const int code = CharCodeOf(*e);
    if (m_view && code != 0) m_view->OnChar(code);
    // Never handed on: Esc and Enter must not close or confirm the window around.
    e->accept();
}

void TrackCanvas::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void TrackCanvas::leaveEvent(QEvent* e) {
    // To the model, the pointer leaving the canvas counts as a change of capture.
    if (m_view) m_view->OnCaptureChanged();
    QWidget::leaveEvent(e);
}

// ---- CanvasWindowHost ------------------------------------------------------

void CanvasWindowHost::Invalidate(const IntRect* rect) {
    if (m_canvas) m_canvas->InvalidateRect(rect);
}

IntRect CanvasWindowHost::ClientRect() const { return m_canvas ? m_canvas->Client() : IntRect{}; }

void CanvasWindowHost::SetTimer(int id, int ms) {
    if (m_canvas) m_canvas->SetCanvasTimer(id, ms);
}

void CanvasWindowHost::KillTimer(int id) {
    if (m_canvas) m_canvas->KillCanvasTimer(id);
}

void CanvasWindowHost::SetCursor(CanvasCursor cursor) {
    if (m_canvas) m_canvas->SetCanvasCursor(cursor);
}

void CanvasWindowHost::SetFocus() {
    if (m_canvas) m_canvas->setFocus(Qt::MouseFocusReason);
}

void CanvasWindowHost::PostCommand(int id) {
    if (m_canvas) m_canvas->PostCanvasCommand(id);
}

// Blocks until the menu closes, while a nested event loop goes on handling paints, timers and
// posted commands; the model may be called again before this returns. A menu closed without a
// choice gives 0.
int CanvasWindowHost::TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint point) {
    if (!m_canvas) return 0;
    QMenu* menu = BuildCanvasMenu(items, m_canvas);
    const QAction* chosen = menu->exec(m_canvas->mapToGlobal(QPoint(point.x, point.y)));
    // The chosen action can belong to the menu, so its id is read before the menu is deleted.
    const int id = chosen ? chosen->data().toInt() : 0;
    delete menu;
    return id;
}

}  // namespace sparvik

namespace sparvik {

void CanvasWindowHost::ShowToolTip(const std::string& text, const IntRect& rect, int ms) {
    if (!m_canvas) return;
    if (text.empty()) {
        QToolTip::hideText();
        return;
    }
    // The tip follows the cursor's 16-pixel box; its lines end in CR LF.
    QString tip = QString::fromStdString(Cp936ToUtf8(text));
    tip.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The box stays in canvas coordinates, as Qt hides the tip once the pointer leaves it; only
    // the tip's position is turned into screen coordinates.
    const QRect box(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    QToolTip::showText(m_canvas->mapToGlobal(box.center()), tip, m_canvas, box, ms);
}

}  // namespace sparvik
