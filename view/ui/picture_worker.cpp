/*
 * Plays one recording at a time into an image on a thread of its own. Draw fills a single job slot
 * under the mutex and wakes Loop, which empties the slot, plays the job with the lock released and
 * keeps the image for Take if its ticket is still wanted. m_wanted is atomic because the player
 * reads it without the lock: once it holds another number, the play stops early and its image is
 * thrown away.
 */
#include "view/ui/picture_worker.h"

#include <QPainter>

#include "widgets/qt_painter.h"

namespace sparvik {

PictureWorker::PictureWorker(std::function<void()> finished) : m_finished(std::move(finished)) {
    m_thread = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

PictureWorker::~PictureWorker() {
    // A picture being drawn stops at its next look.
    m_wanted.store(0);
    m_thread.request_stop();
    m_thread.join();
}

void PictureWorker::Draw(uint64_t ticket, std::shared_ptr<const PaintRecording> recording, QSize size,
                         const IntRect& bounds) {
    {
        std::lock_guard lock(m_mutex);
        m_jobTicket = ticket;
        m_job = std::move(recording);
        m_jobSize = size;
        m_jobBounds = bounds;
        m_wanted.store(ticket);
    }
    m_wake.notify_one();
}

void PictureWorker::Cancel() {
    std::lock_guard lock(m_mutex);
    m_job.reset();
    m_done = false;
    m_donePicture = QImage();
    m_wanted.store(0);
}

bool PictureWorker::Take(uint64_t& ticket, QImage& picture) {
    std::lock_guard lock(m_mutex);
    if (!m_done) return false;
    m_done = false;
    ticket = m_doneTicket;
    picture = std::move(m_donePicture);
    m_donePicture = QImage();
    return true;
}

QImage PictureWorker::Play(const PaintRecording& recording, QSize size, const IntRect& bounds,
                           const std::atomic<uint64_t>* wanted, uint64_t ticket) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QtPainter qp(p, bounds);
    const bool whole = recording.Play(qp, wanted, ticket);
    p.end();
    return whole ? image : QImage();
}

void PictureWorker::Loop(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The stop request wakes this wait too, without a notify. The second test is needed
        // because the wait also returns true when a job is there, and a job must not begin once
        // the end is asked for.
        if (!m_wake.wait(lock, stop, [this] { return m_job != nullptr; }) || stop.stop_requested()) return;
        const uint64_t ticket = m_jobTicket;
        std::shared_ptr<const PaintRecording> job = std::move(m_job);
        m_job.reset();
        const QSize size = m_jobSize;
        const IntRect bounds = m_jobBounds;
        lock.unlock();
        QImage picture = Play(*job, size, bounds, &m_wanted, ticket);
        job.reset();
        lock.lock();
        // Kept only while still the one wanted: a newer one may be waiting.
        if (picture.isNull() || stop.stop_requested() || m_wanted.load() != ticket) continue;
        m_done = true;
        m_doneTicket = ticket;
        m_donePicture = std::move(picture);
        lock.unlock();
        // Called with the lock released, so the callback may call Take at once without a deadlock.
        m_finished();
        lock.lock();
    }
}

}  // namespace sparvik
