// The programming canvas inside the main window: the main window serves
// the canvas's host interface through this object (its timers and commands
// by the canvas widget, its prompt, coordinates and code boxes by the main
// window's own controls).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "view/ui/code_box_text.h"
#include "view/ui/track_canvas.h"

class QLabel;
class QPlainTextEdit;

namespace sparvik {

class CMainDlg;

class MainCanvasHost : public CanvasWindowHost, public CodeBoxSink {
public:
    explicit MainCanvasHost(CMainDlg& dlg) : m_dlg(dlg) {}

    void SetPrompt(const std::string& text) override;
    void SetCoordinates(const std::string& x, const std::string& y) override;
    CodeBoxSink& CodeBoxes() override { return *this; }
    void MessageBox(const std::string& text, const std::string& title, Icon icon) override;
    bool IsForeground() const override;
    int DisplayStyle() const override { return 0; }  // the main window offers no other display style
    bool ShowsProgrammingView() const override;
    void ShowDrawingName(const std::string& name) override;
    std::filesystem::path OpenFileDialog(std::string_view filter, const std::filesystem::path& folder) override;
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) override;
    std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                         const std::string& offeredName) override;
    bool ConfirmDrawingImport() override;
    bool AskYesNo(const std::string& text, const std::string& title) override;
    bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) override;
    void PostMainCommand(int id) override;
    std::string DrawingNameCaption() const override;
    std::string FileNameBoxText() const override;
    std::string FolderBoxText() const override;
    void DeviceSettingsChanged() override;
    int PanelArrangementMode() const override;
    bool SecondCodeWindowShown() const override;
    void ArrangeCodeWindows() override;

    void ClearFileListSelection() override;
    void HideCodeView() override;
    // A text that extends the one shown is appended: a long program is
    // not handed to the box again for every contour.
    void SetCodeText(Box box, const std::string& text, bool caretAtEnd) override;

    QLabel* m_lblDrawingName = nullptr;
    QLabel* m_lblPrompt = nullptr;
    QLabel* m_lblCoordX = nullptr;
    QLabel* m_lblCoordY = nullptr;

private:
    QPlainTextEdit* BoxWidget(Box box) const;
    CMainDlg& m_dlg;
    std::array<ShownCode, 4> m_shown;
};

}  // namespace sparvik
