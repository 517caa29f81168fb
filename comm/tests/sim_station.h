// The station's side of the simulated controller for the tests of comm/ and
// control/ (and the link's host for the benchmarks): a configuration, the real send engine, packet receiver and reply
// dispatcher, and the controller link, over the simulated controller that
// speaks the real packet format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/controller_link.h"
#include "comm/packet_reception.h"
#include "comm/send_engine.h"
#include "comm/system_comm_context.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"

namespace sparvik::test {

// A main window that wants nothing of the link: the tests drive it.
struct QuietLinkHost : ILinkHost {
    void PostCommand(int) override {}
    void PostClose() override {}
    void SetLinkIndicator(uint32_t) override {}
    void StopMainTimer(int) override {}
    void LoadedDevice(int& l, int& d) const override { l = d = 0; }
    void StopLoadedTileTimer1() override {}
    void ClearHelloAnswered() override {}
    void ReportLinkError(const std::string&) override {}
    void Sleep(uint32_t) override {}
    void TransferUnanswered(int, int) override {}  // the tests look at the queues themselves
};

// The configuration starts from its defaults (one layout with one device);
// nothing is open until the test opens the link or the controller.
struct SimStation {
    CSystemInfo system;
    SystemCommContext ctx{system};
    SendEngine engine{ctx, system.g_wireQueue, system.g_systemQueue, system.g_pendingDevices, system.g_nextSeq};
    SimulatedController sim;
    PacketInbox inbox;
    PacketReceiver receiver{sim, inbox};
    ReplyDispatcher dispatcher{engine, ctx, inbox};
    QuietLinkHost host;
    ControllerLink link{sim, engine, ctx, receiver, host};

    SimStation() {
        system.SetDefaults();
        receiver.SetSleep([](uint32_t) {});
    }
    ~SimStation() {
        // The controller lets go of the receiver before it goes.
        for (int i = 0; i < kUsbIndexCount; ++i) sim.CloseDevice(i);
        sim.WaitIdle();
    }
    SimStation(const SimStation&) = delete;
    SimStation& operator=(const SimStation&) = delete;

    // Devices M1..Mn at addresses 1..n in the first layout, online, each
    // answering behind the controller.
    void AddDevices(int n, uint8_t transferMode) {
        while (static_cast<int>(system.m_arrLayouts[0]->m_arrDevices.size()) < n)
            system.m_arrLayouts[0]->m_arrDevices.push_back(std::make_unique<CDeviceInfo>());
        for (int i = 0; i < n; ++i) {
            CDeviceInfo* d = system.GetDevice(0, i);
            d->m_nAddress = static_cast<uint8_t>(i + 1);
            d->m_bOffline = 0;
            d->m_nTransferMode = transferMode;
            d->m_strName = "M" + std::to_string(i + 1);
            sim.AddDevice(static_cast<uint8_t>(i + 1));
        }
    }

    // Opens the controller without the link and its greeting: the engine
    // writes straight to it, and with `receive` its packets reach the inbox.
    void OpenWithoutLink(bool receive) {
        sim.OpenDevice(0);
        if (receive) sim.SetIntRoutine(0, receiver.Routine());
        engine.SetChunkWriter([this](const uint8_t* data, size_t& n) { return sim.WriteData(0, data, n); });
        engine.SetLinkFailedHandler(nullptr);
    }

    // Hands what arrives to the dispatcher until the controller and the
    // inbox are quiet; false when they never are.
    bool Settle() {
        for (int i = 0; i < 100000; ++i) {
            sim.WaitIdle();
            if (inbox.Pending() == 0) return true;
            dispatcher.DrainPacketRing();
        }
        return false;
    }

    // The frames of one command the controller received, to one address or all.
    std::vector<std::string> FramesOf(uint8_t code, int address = -1) const {
        std::vector<std::string> out;
        for (const std::string& f : sim.Frames())
            if (static_cast<uint8_t>(f[0]) == code && (address < 0 || static_cast<uint8_t>(f[2]) == address))
                out.push_back(f);
        return out;
    }

    // The frames the controller received since the last call.
    std::vector<std::string> NewFrames() {
        std::vector<std::string> all = sim.Frames();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(m_seen), all.end());
        m_seen = all.size();
        return fresh;
    }

    // A frame's code, address, tag and payload: the sequence number and the
    // length left out.
    static std::string WithoutSequence(const std::string& frame) {
        return frame.substr(0, 1) + frame.substr(2, 1) + frame.substr(5);
    }

private:
    size_t m_seen = 0;
};

}  // namespace sparvik::test
