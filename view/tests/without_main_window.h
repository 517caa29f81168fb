// The main window's half of the canvas's host, for a canvas that runs
// without the main window (model and widget tests, benchmarks): no status
// strip, no file boxes, no file dialogs and no second code window. Each
// answer is the one a user gives who closes the dialog unanswered.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cam/track_engine.h"
#include "platform/codepage.h"
#include "view/track_view_host.h"

namespace sparvik::test {

template <class Host>
class WithoutMainWindow : public Host {
public:
    void PostMainCommand(int) override {}  // no main window to tell
    void ShowDrawingName(const std::string&) override {}  // no status strip shows the name
    std::string DrawingNameCaption() const override { return {}; }  // no label: its caption is empty
    std::filesystem::path OpenFileDialog(std::string_view, const std::filesystem::path&) override {
        return {};  // no dialog: as if cancelled
    }
    std::filesystem::path SaveFileDialog(std::string_view, const std::filesystem::path&) override {
        return {};  // no dialog: as if cancelled
    }
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                         const std::string&) override {
        return SaveFileDialog(filter, folder);
    }
    bool ConfirmDrawingImport() override { return true; }  // no code window holds unsaved work
    bool AskYesNo(const std::string&, const std::string&) override { return false; }  // no box: the answer No
    // The engine's comparison, told through the host's message box.
    bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) override {
        std::string reason;
        if (TrackEngine::AreTracksCompatible(top, bottom, &reason)) return true;
        this->MessageBox(reason, Cp936(u8"提示"), TrackViewHost::Icon::Information);
        return false;
    }
    std::string FileNameBoxText() const override { return {}; }  // no file list: nothing selected
    std::string FolderBoxText() const override { return {}; }    // no folder box
    void DeviceSettingsChanged() override {}  // no window shows the device's settings
    int PanelArrangementMode() const override { return 0; }  // the single code window
    bool SecondCodeWindowShown() const override { return false; }  // there is none
    void ArrangeCodeWindows() override {}  // no code windows to arrange
};

}  // namespace sparvik::test
