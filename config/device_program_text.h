// Fills a device's working pair (m_workTop, m_workBottom) from a program or
// a generated task and builds the program text that is stored on or sent to
// the machine and shown while it runs.
//
// Two families of callers: the task transfer of the track programming panel
// sends lines [first, end) of a generated task, with its second profile for
// two-face tasks (range mode: renumbered lines, pause lines around jumps,
// "DD" at the end); the program buttons of the machine program panel load a
// top-face program (mode 0), a bottom-face program (mode 1), check a loaded
// pair (mode 2) or load a whole program for sending (mode 3).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/device_info.h"
#include "core/entity_data.h"

namespace sparvik {

enum ProgramTextMode : uint8_t {
    kProgramTopFace = 0,     // "顶面程序"
    kProgramBottomFace = 1,  // "底面程序"
    kProgramCheck = 2,       // "校对仿真": the source is the working top itself
    kProgramWhole = 3,       // a whole program for sending
};

// The pause line the device text puts around jump moves, and its end line.
inline constexpr const char* kDevicePauseLine = "N     : D\r\n";
inline constexpr const char* kDeviceEndLine = "DD\r\n";

// What the text builder needs from the windows and the track engine; the
// caller fills it.
struct ProgramTextContext {
    // The text selected in the main window's code box: a partial load sends
    // it instead of the whole program text.
    std::string selectedText;
    // The value typed in the program panel's thickness box (millimetres);
    // the thickness of every load but a taper task's.
    double typedThickness = 0.0;
    // The programming view's taper rebuild: output becomes the bottom profile
    // of the plain taper task source (range mode).
    std::function<void(const CEntityData& source, CEntityData& output)> rebuildTaperContour;
    // The device's own taper bottom builder (whole-program loads of a taper
    // task); see BuildTaperBottom of the track engine.
    std::function<void(CDeviceInfo& device, const CEntityData& top, CEntityData& output)> buildTaperBottom;
};

// Two-face tasks carry a separately programmed bottom profile.
bool IsTwoFaceTask(const CEntityData& set);

// "N%5d" followed by the part of a written code line after its own label
// ("N" and the right-aligned number, however wide it grew).
std::string RenumberCodeLine(int number, const std::string& line);

// Fills the working pair and its texts. partner is the second profile of a
// two-face task (or null); [first, end) is the range of the source's
// elements and lines, clamped to what the source holds; range selects range
// mode, otherwise mode picks the load.
void BuildProgramText(CDeviceInfo& device, CEntityData& source, const CEntityData* partner, uint8_t mode, int first,
                      int end, bool range, const ProgramTextContext& context);

}  // namespace sparvik
