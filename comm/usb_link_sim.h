// A USB wireless network controller with devices behind it, simulated in
// the process. It takes request chunks as the real one does, acknowledges
// each chunk with packet 202, assembles frames, and lets each device whose
// address it knows answer each frame with the frame's code and sequence
// number (and a body where that code carries one). Packets are delivered
// on the simulator's own thread, as the real driver delivers them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/sim_machine.h"
#include "comm/sim_program_store.h"
#include "comm/usb_link.h"

namespace sparvik {

// The network number the simulated controller's receivers belong to.
inline constexpr uint8_t kSimNetworkNumber = 1;

class SimulatedController : public IUsbLink {
public:
    SimulatedController();
    ~SimulatedController() override;

    // The scene.
    void AddDevice(uint8_t address);
    void SetUsbId(int index, uint32_t id);
    void SetVersion(uint8_t first, uint8_t second);
    // Pulling the controller out and plugging it in again (device events).
    void Unplug();
    void Plug();
    // While off, chunks are taken and acknowledged but no frame is answered.
    void SetAnswering(bool answering);
    // The next n complete frames get no answer.
    void DropAnswers(int n);
    // The next n complete frames of this code get no answer.
    void DropAnswersTo(uint8_t code, int n);
    // Writes fail while set.
    void SetWritesFail(bool fail);
    // Opening fails with this error while it is not empty.
    void SetOpenError(std::string error);
    // Sends a packet of its own (a late or repeated answer, a report).
    void InjectPacket(const std::array<uint8_t, 8>& packet, const std::vector<uint8_t>& body = {});
    // Frames received whole, in order.
    std::vector<std::string> Frames() const;
    // Chunks received, in order.
    std::vector<std::string> Chunks() const;
    // Blocks until every pending packet has been delivered.
    void WaitIdle();
    // The program side of the machine at an address: what it holds, how it
    // answers transfers and read-backs (under the controller's lock).
    void WithProgramDevice(uint8_t address, const std::function<void(SimProgramDevice&)>& f);
    // The machine at an address (under the controller's lock). The first
    // call puts a machine there: from then on it answers the machine
    // commands and the state poll of that address.
    void WithMachine(uint8_t address, const std::function<void(SimMachine&)>& f);
    // Machines' moves follow the wall clock (else only SimMachine::Advance).
    void SetRealTimeMachines(bool on);
    // How often a device was opened and closed.
    int OpenCount() const { return m_openCount.load(); }
    int CloseCount() const { return m_closeCount.load(); }

    uint32_t GetUsbId(int index) override;
    bool OpenDevice(int index) override;
    void CloseDevice(int index) override;
    bool ResetDevice(int index) override;
    bool SetDeviceNotify(int index, DeviceEventRoutine routine) override;
    bool SetTimeoutEx(int index, uint32_t read, uint32_t write, uint32_t auxRead, uint32_t auxWrite) override;
    bool SetExclusive(int index, bool exclusive) override;
    bool SetIntRoutine(int index, InterruptRoutine routine) override;
    bool WriteData(int index, const uint8_t* data, size_t& length) override;
    bool ReadData(int index, uint8_t* buffer, size_t& length) override;
    bool AbortInter(int index) override;
    bool AbortRead(int index) override;
    std::string LastError() const override;

private:
    struct Event {
        bool deviceEvent = false;
        int event = 0;
        int index = 0;
        std::array<uint8_t, 8> packet{};
        std::vector<uint8_t> body;
    };
    void Run(std::stop_token stop);
    void QueuePacket(int index, const std::array<uint8_t, 8>& packet, std::vector<uint8_t> body);
    void AnswerFrame(int index, const std::string& frame);
    void WaitForCallback(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    std::deque<Event> m_events;
    bool m_busy = false;
    std::atomic<int> m_openCount{0}, m_closeCount{0};
    std::deque<uint8_t> m_bulkIn;
    std::array<uint32_t, kUsbIndexCount> m_ids{};
    std::array<bool, kUsbIndexCount> m_open{};
    std::array<InterruptRoutine, kUsbIndexCount> m_routines{};
    DeviceEventRoutine m_notify;
    std::set<uint8_t> m_devices;
    std::map<uint8_t, SimProgramDevice> m_programs;
    std::map<uint8_t, SimMachine> m_machines;
    bool m_realTimeMachines = false;
    std::chrono::steady_clock::time_point m_lastAdvance{};
    uint8_t m_version[2] = {5, 5};
    bool m_present = true;
    bool m_answering = true;
    bool m_writesFail = false;
    std::string m_openError;
    int m_drop = 0;
    uint8_t m_dropCode = 0;
    int m_dropOfCode = 0;
    std::string m_assembling;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_chunks;
    std::string m_lastError;
    std::jthread m_thread;
};

}  // namespace sparvik
