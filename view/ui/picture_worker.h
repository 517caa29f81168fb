// One thread that plays painter recordings into images, for a canvas whose
// pictures take too long to draw within a paint. Only the latest picture
// asked for matters: a newer one replaces one not yet begun and stops one
// being drawn. Everything passes between the threads under the worker's
// own lock.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "view/ui/paint_recording.h"

namespace sparvik {

class PictureWorker {
public:
    // finished is called on the worker thread once a picture is ready to
    // be taken; it must only pass the word on (e.g. post an event).
    explicit PictureWorker(std::function<void()> finished);
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // The recording played into an image of the size (with its bounds) as
    // picture number ticket; any older picture is no longer wanted.
    void Draw(uint64_t ticket, std::shared_ptr<const PaintRecording> recording, QSize size, const IntRect& bounds);
    // No picture is wanted any longer (one being drawn stops early).
    void Cancel();
    // The last finished picture, if any, with its number.
    bool Take(uint64_t& ticket, QImage& picture);

    // The image a recording plays into, on whichever thread calls it;
    // null when a newer picture was wanted before it was done.
    static QImage Play(const PaintRecording& recording, QSize size, const IntRect& bounds,
                       const std::atomic<uint64_t>* wanted = nullptr, uint64_t ticket = 0);

private:
    void Loop(std::stop_token stop);

    std::function<void()> m_finished;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    // The picture to draw next (none when the recording is null).
    uint64_t m_jobTicket = 0;
    std::shared_ptr<const PaintRecording> m_job;
    QSize m_jobSize;
    IntRect m_jobBounds;
    // The last finished picture.
    bool m_done = false;
    uint64_t m_doneTicket = 0;
    QImage m_donePicture;
    // The number of the picture wanted now; the player looks at it as it goes.
    std::atomic<uint64_t> m_wanted{0};
    std::jthread m_thread;  // last: it ends before the rest goes
};

}  // namespace sparvik
