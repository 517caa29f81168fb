/*
 * Plays the controller in memory, with one mutex over its shared state and one thread that
 * delivers queued events in order. WriteData joins chunks into frames and queues an
 * acknowledgement for each chunk it accepts; AnswerFrame asks the program store, then the machine,
 * and falls back to fixed replies. Run puts a packet's body into m_bulkIn and calls the routine
 * with the mutex released, so that the routine can fetch the body with ReadData. An index must be
 * open before it takes a routine, a write or a read.
 */
#include "comm/usb_link_sim.h"

#include <algorithm>

namespace sparvik {

// Only index 0 holds a controller at first; the other ids are 0, which means no device.
SimulatedController::SimulatedController() {
    m_ids[0] = kControllerUsbId;
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

// m_thread is the last member, so its destructor joins the thread before the state that thread
// uses is destroyed. Events still queued are not delivered.
SimulatedController::~SimulatedController() {
    m_thread.request_stop();
    m_wake.notify_all();
}

void SimulatedController::AddDevice(uint8_t address) {
    std::lock_guard lock(m_mutex);
    m_devices.insert(address);
}

// The entry is created on first use. The function runs under the mutex, which is not recursive, so
// it must not call the controller's own methods.
void SimulatedController::WithProgramDevice(uint8_t address, const std::function<void(SimProgramDevice&)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_programs[address]);
}

void SimulatedController::WithMachine(uint8_t address, const std::function<void(SimMachine&)>& f) {
    std::lock_guard lock(m_mutex);
    f(m_machines[address]);
}

void SimulatedController::SetRealTimeMachines(bool on) {
    std::lock_guard lock(m_mutex);
    m_realTimeMachines = on;
    // Restarts the clock, so time that passed before the switch does not move the machines.
    m_lastAdvance = std::chrono::steady_clock::now();
}

void SimulatedController::SetUsbId(int index, uint32_t id) {
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < kUsbIndexCount) m_ids[static_cast<size_t>(index)] = id;
}

void SimulatedController::SetVersion(uint8_t first, uint8_t second) {
    std::lock_guard lock(m_mutex);
    m_version[0] = first;
    m_version[1] = second;
}

// Closes every index and drops half-built frames and unread bytes. The routines stay stored, but
// Run does not call them for a closed index, and the user must open the device again after Plug.
void SimulatedController::Unplug() {
    std::lock_guard lock(m_mutex);
    m_present = false;
    m_open.fill(false);
    m_assembling.clear();
    m_bulkIn.clear();
    Event e;
    e.deviceEvent = true;
    e.event = kUsbDeviceRemoved;
    m_events.push_back(e);
    m_wake.notify_all();
}

void SimulatedController::Plug() {
    std::lock_guard lock(m_mutex);
    m_present = true;
    Event e;
    e.deviceEvent = true;
    e.event = kUsbDeviceArrived;
    m_events.push_back(e);
    m_wake.notify_all();
}

void SimulatedController::SetAnswering(bool answering) {
    std::lock_guard lock(m_mutex);
    m_answering = answering;
}

// Sets the count rather than adding to it, so 0 cancels what is left of an earlier request.
void SimulatedController::DropAnswers(int n) {
    std::lock_guard lock(m_mutex);
    m_drop = n;
}

void SimulatedController::DropAnswersTo(uint8_t code, int n) {
    std::lock_guard lock(m_mutex);
    m_dropCode = code;
    m_dropOfCode = n;
}

void SimulatedController::SetWritesFail(bool fail) {
    std::lock_guard lock(m_mutex);
    m_writesFail = fail;
}

void SimulatedController::SetOpenError(std::string error) {
    std::lock_guard lock(m_mutex);
    m_openError = std::move(error);
}

void SimulatedController::InjectPacket(const std::array<uint8_t, 8>& packet, const std::vector<uint8_t>& body) {
    std::lock_guard lock(m_mutex);
    // Injected packets go to index 0, so they reach a routine only if that index is open.
    QueuePacket(0, packet, body);
}

std::vector<std::string> SimulatedController::Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<std::string> SimulatedController::Chunks() const {
    std::lock_guard lock(m_mutex);
    return m_chunks;
}

// An empty queue is not enough, since Run removes an event before delivering it; m_busy covers
// that time. Called from a routine on the simulator's thread, this would wait for itself for ever.
void SimulatedController::WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_events.empty() && !m_busy; });
}

// Called with the mutex held.
void SimulatedController::QueuePacket(int index, const std::array<uint8_t, 8>& packet, std::vector<uint8_t> body) {
    Event e;
    e.index = index;
    e.packet = packet;
    e.body = std::move(body);
    m_events.push_back(std::move(e));
    m_wake.notify_all();
}

// Called with the mutex held, once a frame is complete.
void SimulatedController::AnswerFrame(int index, const std::string& frame) {
    const uint8_t code = static_cast<uint8_t>(frame[0]);
    const uint8_t seq = static_cast<uint8_t>(frame[1]);
    const uint8_t address = static_cast<uint8_t>(frame[2]);
    std::array<uint8_t, 8> p{code, seq, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> body;
    // Frames to address 255 need no registered device. Codes without a case here get a bare answer
    // of code and sequence number.
    if (address == 255) {
        if (code == 100) {
            body.assign(32, 0);
            body[30] = m_version[0];
            body[31] = m_version[1];
        } else if (code == 106) {
            // The receiver of a machine waits in its address-assignment
            // state: it takes an offered address it answers at and confirms
            // it with the controller's network number, in packet bytes 3
            // and 4.
            if (frame.size() < 8 || !m_devices.count(static_cast<uint8_t>(frame[6]))) return;
            // Offering address 2 with sequence number 9 gives the packet 106, 9, 0, 2, 1, 0, 0, 0.
            p[3] = static_cast<uint8_t>(frame[6]);
            p[4] = kSimNetworkNumber;
        }
    } else {
        if (!m_devices.count(address)) return;  // nobody there to answer
        // The program store has the first say; the machine sees only frames the store did not
        // handle. Both write into the same packet and body.
        bool handled = m_programs[address].Answer(frame, p, body);
        if (const auto m = m_machines.find(address); !handled && m != m_machines.end()) {
            if (m_realTimeMachines) {
                const auto now = std::chrono::steady_clock::now();
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastAdvance).count();
                m_lastAdvance = now;
                // All machines share one clock, so all advance together whichever is addressed.
                // The step is capped at 60000 ms: after a pause of 90 s they move on by 60 s.
                for (auto& [a, machine] : m_machines) machine.Advance(static_cast<uint32_t>(std::min<int64_t>(ms, 60000)));
            }
            if (code == 11 || code == 18 || code == 155) {
                // A start runs the program the device holds now.
                const SimProgramDevice& held = m_programs[address];
                // The program is loaded before the machine answers the start. If the device holds
                // none, an empty one replaces whatever was loaded before.
                if (held.HasProgram())
                    m->second.LoadProgram(held.Program().segments, held.Program().profileSegments);
                else
                    m->second.LoadProgram({}, 0);
            }
            handled = m->second.Answer(frame, p, body);
        }
        // Fixed replies for what neither store nor machine handled. For code 130 the room is 248 +
        // 0 * 256 = 248 bytes.
        if (!handled) switch (code) {
            case 130:  // room in the device's buffer, low byte first
                p[2] = 248;
                p[3] = 0;
                break;
            case 119:  // state report: idle, nothing to tell
                body.assign(12, 0);
                break;
            default: break;
        }
    }
    // With a body, byte 2 carries its length, 12 for the idle state report. Without one it keeps
    // its value, such as the 248 of code 130.
    if (!body.empty()) p[2] = static_cast<uint8_t>(body.size());
    QueuePacket(index, p, std::move(body));
}

// The mutex is released around each callback because routines call back into methods that lock it.
// m_busy stays set meanwhile, so WaitIdle and WaitForCallback can tell that a call is under way.
void SimulatedController::Run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, stop, [this] { return !m_events.empty(); });
        if (stop.stop_requested()) return;
        Event e = std::move(m_events.front());
        m_events.pop_front();
        m_busy = true;
        if (e.deviceEvent) {
            DeviceEventRoutine notify = m_notify;
            lock.unlock();
            if (notify) notify(e.event);
            lock.lock();
        } else {
            // The body waits on the bulk channel before the packet is signalled.
            m_bulkIn.insert(m_bulkIn.end(), e.body.begin(), e.body.end());
            const size_t i = static_cast<size_t>(e.index);
            // The routine is copied under the lock. If the index was closed after the packet was
            // queued, the copy is empty and nothing is called.
            InterruptRoutine routine = m_open[i] ? m_routines[i] : InterruptRoutine();
            lock.unlock();
            if (routine) routine(e.packet.data());
            lock.lock();
        }
        m_busy = false;
        m_idle.notify_all();
    }
}

uint32_t SimulatedController::GetUsbId(int index) {
    std::lock_guard lock(m_mutex);
    if (!m_present || index < 0 || index >= kUsbIndexCount) return 0;
    return m_ids[static_cast<size_t>(index)];
}

// Opening an open index succeeds again and is counted again. A missing controller is reported
// ahead of the error set with SetOpenError.
bool SimulatedController::OpenDevice(int index) {
    std::lock_guard lock(m_mutex);
    if (!m_present || index < 0 || index >= kUsbIndexCount || m_ids[static_cast<size_t>(index)] == 0) {
        m_lastError = "no controller at index " + std::to_string(index);
        return false;
    }
    if (!m_openError.empty()) {
        m_lastError = m_openError;
        return false;
    }
    m_open[static_cast<size_t>(index)] = true;
    ++m_openCount;
    return true;
}

// Counts a close for any index in range, open or not. The routine is cleared before the wait, so
// no new call of it can begin.
void SimulatedController::CloseDevice(int index) {
    std::unique_lock lock(m_mutex);
    if (index < 0 || index >= kUsbIndexCount) return;
    ++m_closeCount;
    m_open[static_cast<size_t>(index)] = false;
    m_routines[static_cast<size_t>(index)] = nullptr;
    WaitForCallback(lock);
}

// Once the routine is gone, a call of it that is under way is let finish,
// so that the caller may free what the routine uses.
void SimulatedController::WaitForCallback(std::unique_lock<std::mutex>& lock) {
    // A routine that closes its own device runs on this thread, and m_busy is cleared only after
    // it returns, so waiting here would never end.
    if (std::this_thread::get_id() == m_thread.get_id()) return;
    m_idle.wait(lock, [this] { return !m_busy; });
}

// The half-built frame and the unread bytes are shared by all indexes, so a reset clears them for
// all.
bool SimulatedController::ResetDevice(int index) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= kUsbIndexCount || !m_open[static_cast<size_t>(index)]) return false;
    m_assembling.clear();
    m_bulkIn.clear();
    return true;
}

bool SimulatedController::SetDeviceNotify(int, DeviceEventRoutine routine) {
    std::lock_guard lock(m_mutex);
    m_notify = std::move(routine);
    return true;
}

bool SimulatedController::SetTimeoutEx(int index, uint32_t, uint32_t, uint32_t, uint32_t) {
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < kUsbIndexCount && m_open[static_cast<size_t>(index)];
}

bool SimulatedController::SetExclusive(int index, bool) {
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < kUsbIndexCount && m_open[static_cast<size_t>(index)];
}

// Does not wait for a running call of the former routine; AbortInter and CloseDevice do.
bool SimulatedController::SetIntRoutine(int index, InterruptRoutine routine) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= kUsbIndexCount || !m_open[static_cast<size_t>(index)]) return false;
    m_routines[static_cast<size_t>(index)] = std::move(routine);
    return true;
}

// Takes at most 64 bytes and reports the number through length. Byte 4 of a frame counts the bytes
// after the first five: with 70 there, the frame has 75 bytes and needs chunks of 64 and 11, and
// only the second completes it.
bool SimulatedController::WriteData(int index, const uint8_t* data, size_t& length) {
    std::lock_guard lock(m_mutex);
    if (!m_present || index < 0 || index >= kUsbIndexCount || !m_open[static_cast<size_t>(index)] || m_writesFail) {
        m_lastError = "write failed";
        return false;
    }
    length = std::min<size_t>(length, 64);
    const std::string chunk(reinterpret_cast<const char*>(data), length);
    m_chunks.push_back(chunk);
    m_assembling += chunk;
    // Queued before any answer, so the acknowledgement reaches the routine first.
    QueuePacket(index, {202, 0, 0, 0, 0, 0, 0, 0}, {});
    if (m_assembling.size() >= 5) {
        const size_t frameLength = static_cast<uint8_t>(m_assembling[4]) + 5u;
        if (m_assembling.size() >= frameLength) {
            const std::string frame = m_assembling.substr(0, frameLength);
            m_assembling.erase(0, frameLength);
            m_frames.push_back(frame);
            // Dropped frames are still recorded and acknowledged. The general count is used up
            // first; while it lasts, the count for one code does not go down.
            if (m_drop > 0)
                --m_drop;
            else if (m_dropOfCode > 0 && static_cast<uint8_t>(frame[0]) == m_dropCode)
                --m_dropOfCode;
            else if (m_answering)
                AnswerFrame(index, frame);
        }
    }
    return true;
}

// Does not wait for data: with nothing buffered it succeeds with length 0. Bytes beyond the
// caller's room stay for the next call.
bool SimulatedController::ReadData(int index, uint8_t* buffer, size_t& length) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= kUsbIndexCount || !m_open[static_cast<size_t>(index)]) {
        m_lastError = "read failed";
        return false;
    }
    const size_t n = std::min(length, m_bulkIn.size());
    std::copy_n(m_bulkIn.begin(), n, buffer);
    m_bulkIn.erase(m_bulkIn.begin(), m_bulkIn.begin() + static_cast<std::ptrdiff_t>(n));
    length = n;
    return true;
}

// Works on a closed index too and leaves an open one open. After it returns on another thread, the
// routine is no longer running.
bool SimulatedController::AbortInter(int index) {
    std::unique_lock lock(m_mutex);
    if (index < 0 || index >= kUsbIndexCount) return false;
    m_routines[static_cast<size_t>(index)] = nullptr;
    WaitForCallback(lock);
    return true;
}

bool SimulatedController::AbortRead(int) { return true; }

std::string SimulatedController::LastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

}  // namespace sparvik
