// What the programming canvas needs of the window it lives in and of the
// main window around it. The Qt layer implements it; tests script it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_text.h"
#include "core/view_transform.h"
#include "view/track_view_menu.h"

namespace sparvik {

class CEntityData;

enum class CanvasCursor { Arrow, Blank, ClosedHand };

// Key and button state passed in with every input event.
enum InputFlags : unsigned {
    kFlagLeft = 1,
    kFlagRight = 2,
    kFlagShift = 4,
    kFlagControl = 8,
    kFlagMiddle = 16,
};

class TrackViewHost {
public:
    enum class Icon { Information, Error };
    virtual ~TrackViewHost() = default;

    // ---- the canvas window ----------------------------------------------
    // nullptr: the whole canvas.
    virtual void Invalidate(const IntRect* rect) = 0;
    virtual IntRect ClientRect() const = 0;
    // Timers of the canvas by id; arming an armed timer restarts it.
    virtual void SetTimer(int id, int ms) = 0;
    virtual void KillTimer(int id) = 0;
    virtual void SetCursor(CanvasCursor cursor) = 0;
    virtual void CaptureMouse(bool on) = 0;
    virtual void SetFocus() = 0;
    // Queues a command for the canvas (WM_COMMAND to itself). Import
    // workers call it from their own thread.
    virtual void PostCommand(int id) = 0;
    // Queues a command for the main window (WM_COMMAND to it).
    virtual void PostMainCommand(int id) = 0;
    // Shows the context menu at a client point and returns the command
    // chosen, 0 when none.
    virtual int TrackPopupMenu(const std::vector<ContextMenuItem>& items, IntPoint point) = 0;

    // ---- the main window --------------------------------------------------
    // Prompt strip and the cursor's coordinate labels (CP936 texts).
    virtual void SetPrompt(const std::string& text) = 0;
    virtual void SetCoordinates(const std::string& x, const std::string& y) = 0;
    virtual CodeBoxSink& CodeBoxes() = 0;
    virtual void MessageBox(const std::string& text, const std::string& title, Icon icon) = 0;
    // The main window is the active window (mouse moves count only then).
    virtual bool IsForeground() const = 0;
    // The main window's display-style flag (1: commits leave the main code window alone).
    virtual int DisplayStyle() const = 0;
    // The main window shows the programming page (the wheel zooms only then).
    virtual bool ShowsProgrammingView() const = 0;
    // The status strip's drawing-name label (CP936).
    virtual void ShowDrawingName(const std::string& name) = 0;
    // The caption that label shows now (CP936).
    virtual std::string DrawingNameCaption() const = 0;
    // The canvas's tooltip: text (CP936, "\r\n" between lines) for the
    // client rectangle rect, hidden after ms; an empty text hides it.
    virtual void ShowToolTip(const std::string& text, const IntRect& rect, int ms) = 0;

    // ---- file dialogs -----------------------------------------------------
    // Modal; the filter in Qt's form (UTF-8), the folder to open in (empty:
    // the dialog's own choice). The chosen file, or an empty path for
    // Cancel. The save dialog does not ask before replacing a file.
    virtual std::filesystem::path OpenFileDialog(std::string_view filter, const std::filesystem::path& folder) = 0;
    virtual std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) = 0;
    // The save dialog with a file name offered (CP936 text of the name).
    virtual std::filesystem::path SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                                 const std::string& offeredName) = 0;
    // Before an imported drawing replaces the job: the main window asks
    // about work not yet saved (save, don't save, cancel). False: the user
    // cancelled, or the save did not happen; nothing may change.
    virtual bool ConfirmDrawingImport() = 0;

    // ---- track files --------------------------------------------------------
    // A Yes/No box (CP936 texts); true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;
    // The side panel's check that the two faces of a two-profile job match
    // element by element; it tells the user itself when they do not.
    virtual bool AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) = 0;
    // The main window's file-name box (the selected file) and folder box,
    // CP936; the folder text ends with a separator.
    virtual std::string FileNameBoxText() const = 0;
    virtual std::string FolderBoxText() const = 0;
    // An opened track file gave the view's device a new cutting mode,
    // thickness and dialect: the windows that show them follow.
    virtual void DeviceSettingsChanged() = 0;
    // The main window's panel arrangement mode, whether its second code
    // window is shown, and the mode selector's arranging of the controls.
    virtual int PanelArrangementMode() const = 0;
    virtual bool SecondCodeWindowShown() const = 0;
    virtual void ArrangeCodeWindows() = 0;
};

}  // namespace sparvik
