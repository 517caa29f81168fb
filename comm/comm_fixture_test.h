// Device records and a configuration in memory for the communication tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_context.h"

namespace sparvik::testing {

// Implements the two communication interfaces over plain public fields, so a test sets up its
// state directly and reads back what the code under test did. The context owns the devices by
// layout and position, and answers a position that does not exist with one shared virtual device.
// Calls with an outside effect, such as marking a device offline or showing a box, are only
// counted or recorded here.
struct TestDevice : ICommDevice {
    bool isVirtual = false;
    std::string name = "M1";
    uint8_t address = 1;
    uint8_t mode = 0;
    uint8_t machineBits = 0;
    ReceiverSettings settings;
    bool offline = false;
    bool simulating = false;
    bool directSendRunning = false;
    int directSendStarts = 0;
    int markedOffline = 0;
    std::vector<CMessageItem> queue;
    TileSendState tile;
    // While false, Tile() gives nullptr although the tile record still exists, which lets a test
    // take the no-tile path.
    bool hasTile = true;

    bool IsVirtual() const override { return isVirtual; }
    std::string Name() const override { return name; }
    uint8_t Address() const override { return address; }
    uint8_t TransferMode() const override { return mode; }
    uint8_t MachineOptionBits() const override { return machineBits; }
    ReceiverSettings Settings() const override {
        ReceiverSettings s = settings;
        // The mode field wins over settings.transferMode, so TransferMode() and Settings() cannot
        // disagree; a test sets only mode.
        s.transferMode = mode;
        return s;
    }
    bool IsOffline() const override { return offline; }
    void SetOffline(bool o) override { offline = o; }
    bool IsSimulating() const override { return simulating; }
    void SetDirectSendRunning(bool r) override { directSendRunning = r; }
    std::vector<CMessageItem>& Queue() override { return queue; }
    TileSendState* Tile() override { return hasTile ? &tile : nullptr; }
    void OnDirectSendStarted() override { ++directSendStarts; }
    void OnMarkedOffline() override { ++markedOffline; }
};

struct TestContext : ICommContext {
    // The unique_ptr keeps each device at a fixed address, so references from Add stay valid when
    // more devices or layouts are added.
    std::vector<std::vector<std::unique_ptr<TestDevice>>> layouts;
    TestDevice virtualDevice;
    int selected = 1;
    std::vector<std::pair<std::string, std::string>> messages;  // (title, text)
    // The program conversion: appends these bytes, or fails when empty.
    std::function<int(CMessageItem&, ICommDevice&)> convert = [](CMessageItem& item, ICommDevice&) {
        // Appends, so bytes already in the packet stay in front; -1 is the success code of
        // ConvertProgram.
        item.m_strPacket += "PROGRAM";
        return -1;
    };

    TestContext() {
        virtualDevice.isVirtual = true;
        virtualDevice.address = 255;
        virtualDevice.name = "virtual";
        virtualDevice.hasTile = false;
    }
    // Adds a device with the address to the layout and returns it.
    TestDevice& Add(int layout, uint8_t address, std::string name = {}) {
        while (static_cast<int>(layouts.size()) <= layout) layouts.emplace_back();
        auto d = std::make_unique<TestDevice>();
        d->address = address;
        d->name = name.empty() ? "M" + std::to_string(address) : name;
        layouts[static_cast<size_t>(layout)].push_back(std::move(d));
        return *layouts[static_cast<size_t>(layout)].back();
    }
    // The downcast holds because GetDevice returns only TestDevice objects, the virtual one
    // included.
    TestDevice& Dev(int layout, int device) { return static_cast<TestDevice&>(GetDevice(layout, device)); }

    int LayoutCount() const override { return static_cast<int>(layouts.size()); }
    int DeviceCount(int layout) const override {
        return layout >= 0 && layout < LayoutCount() ? static_cast<int>(layouts[static_cast<size_t>(layout)].size())
                                                     : 0;
    }
    ICommDevice& GetDevice(int layout, int device) override {
        // State changed through a wrong position lands in the one virtualDevice and stays there
        // for later lookups.
        if (layout < 0 || layout >= LayoutCount() || device < 0 || device >= DeviceCount(layout)) return virtualDevice;
        return *layouts[static_cast<size_t>(layout)][static_cast<size_t>(device)];
    }
    int SelectedDeviceCount() const override { return selected; }
    int ConvertProgram(CMessageItem& item, ICommDevice& device) override { return convert(item, device); }
    void ShowInfo(const std::string& title, const std::string& text) override { messages.emplace_back(title, text); }
};

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    // Pushing byte by byte keeps zeros: Bytes({2, 0, 255}) has size 3.
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace sparvik::testing
