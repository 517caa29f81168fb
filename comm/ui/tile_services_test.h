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

    bool LinkOpen() override { return false; }  // the tests do not look at it
    bool IsCurrentDevice(int, int) override { return false; }  // the tests do not look at it
    bool IsSelectionBusy() override { return false; }  // the tests do not look at it
    void EnableTransferButton() override {}  // the tests do not look at it
    void ServiceSendQueue() override {}  // the tests do not look at it
    SendEngine* Engine() override { return nullptr; }  // the tests do not look at it
    ICommContext* Context() override { return nullptr; }  // the tests do not look at it
    ISerialJobs* Serial() override { return nullptr; }  // the tests do not look at it
    void ShowInfo(const std::string& text) override { infos.push_back(text); }
    void ShowWarning(const std::string& title, const std::string& text) override { warnings.push_back({title, text}); }
    bool LoadWorkingPair(int, int, const std::string&, const std::string&) override { return false; }  // the tests do not look at it
    void OnTileClicked(int, int) override {}  // the tests do not look at it
    void OnTileDoubleClicked(int, int) override {}  // the tests do not look at it
    void LoadProgrammingEnvironment(int, int) override {}  // the tests do not look at it
    void OnArrangeCommand(int, int, int, bool) override {}  // the tests do not look at it
    void OnTilesDragged(int, int) override {}  // the tests do not look at it
    void SetRunTimeLabel(const std::string&) override {}  // the tests do not look at it
    void SetSpeedLabel(const std::string&) override {}  // the tests do not look at it
    void StopSimulation(int, int) override {}  // the tests do not look at it
    void TraceDeviceUpdate(int, int) override {}  // the tests do not look at it
    void ShowRemainingTime(int, int) override {}  // the tests do not look at it
    std::vector<int> serialSends;  // the results shown, -1 for progress
    void ShowSerialSend(int, int, int result) override { serialSends.push_back(result); }
};

}  // namespace sparvik::test
