// A tile's main-window services for tests that run tiles without the main
// window: every service answers as a station with no link, no selection and
// no serial port would; a test overrides what it drives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comm/ui/device_panel.h"

namespace sparvik::test {

struct TileServices : ITileServices {
    std::vector<std::string> infos;
    std::vector<std::pair<std::string, std::string>> warnings;

    bool LinkOpen() override { return false; }
    bool IsCurrentDevice(int, int) override { return false; }
    bool IsSelectionBusy() override { return false; }
    void EnableTransferButton() override {}
    void ServiceSendQueue() override {}
    SendEngine* Engine() override { return nullptr; }
    ICommContext* Context() override { return nullptr; }
    ISerialJobs* Serial() override { return nullptr; }
    void ShowInfo(const std::string& text) override { infos.push_back(text); }
    void ShowWarning(const std::string& title, const std::string& text) override { warnings.push_back({title, text}); }
    bool LoadWorkingPair(int, int, const std::string&, const std::string&) override { return false; }
    void OnTileClicked(int, int) override {}
    void OnTileDoubleClicked(int, int) override {}
    void OnArrangeCommand(int, int, int, bool) override {}
    void OnTilesDragged(int, int) override {}
    void SetRunTimeLabel(const std::string&) override {}
    void SetSpeedLabel(const std::string&) override {}
    void StopSimulation(int, int) override {}
    void TraceDeviceUpdate(int, int) override {}
    void ShowRemainingTime(int, int) override {}
};

}  // namespace sparvik::test
