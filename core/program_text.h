// Program text generation: walks an element list and builds, with the line
// writers, the two text forms every element set keeps of its program: the
// whole text (m_strText, CR LF line ends) and one line per element
// (m_arrLines), so that the programming view can show the line of any
// element.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/entity_data.h"
#include "core/geometry.h"
#include "core/nc_writer.h"
#include "core/path_element.h"

namespace sparvik {

// The code-writer state that the programming view keeps between calls of
// FormatElementCode (the view holds one of these and passes it in).
struct CodeWriterState {
    Point3 m_ptCodePos{};          // current writer position
    int32_t m_nCodeLine = 0;       // line counter
    int32_t m_bCodeFirst = 1;      // set before a walk, cleared by the first line or arc
    int32_t m_nCodeElements = 0;   // track elements already written; the temporary track follows them
    int32_t m_nCodeLineCount = 0;  // line counter after the last RegenerateTrackCode
    int32_t m_bJumpAnchor = 0;     // 3B jump lines start from the anchor point
    Point3 m_ptJumpAnchor{};
};

// What the writers read of the device record: the dialect, the cutting mode
// (lead comments, the Z word of the header) and the workpiece thickness,
// plus the angle tolerance of the geometry settings.
struct CodeWriterDevice {
    int m_nCodeType = kDialect3B;
    uint8_t m_nCutKind = 0;
    float m_fThickness = 0.0f;
    GeomTolerance tolerance{};
};

// One record per jump line and one at the end of a track's regeneration; the
// view's step-back and undo cut the text and the element list back with it.
struct CTrackHistoryRecord {
    int32_t textLength = 0;
    int32_t elementIndex = 0;
    int32_t lineCounter = 0;
    Point3 position{};
};

// The terminator a stored track's regenerated text ends with.
const char* ProgramTerminator(int dialect);

// Writes a whole element list from a fresh writer state. Zero-length jump
// lines are removed from the list. An empty list gives an empty text.
void WriteProgramCode(std::vector<PathElement>& elements, std::vector<std::string>& lines, std::string& text,
                      int dialect, const CodeWriterDevice& device);

// Writes element i of the set into the set's text (or, with a temporary
// track, element i - m_nCodeElements of that track), keeping the writer
// state in the view's CodeWriterState. The dialect is the device's. Returns
// the new pause-written flag.
bool FormatElementCode(CEntityData& set, int i, bool pauseWritten, bool upper, CodeWriterState& state,
                       const CodeWriterDevice& device, std::vector<PathElement>* temporaryTrack = nullptr);
inline bool FormatElementCode(CEntityData& set, int i, bool pauseWritten, bool upper, CodeWriterState& state,
                              const CodeWriterDevice& device, SharedVector<PathElement>* temporaryTrack) {
    return FormatElementCode(set, i, pauseWritten, upper, state, device,
                             temporaryTrack ? &temporaryTrack->Mutable() : nullptr);
}

// Rebuilds the set's text with FormatElementCode and records the history.
// The text length in each jump record is that of the view's current track
// (the set itself when none is given).
void RegenerateTrackCode(CEntityData& set, std::vector<CTrackHistoryRecord>& history, bool upper,
                         CodeWriterState& state, const CodeWriterDevice& device,
                         const CEntityData* currentTrack = nullptr);

// The main window's code boxes as RegenerateCodeAndShow fills them.
class CodeBoxSink {
public:
    enum Box { kEditCode = 1, kEditCode2 = 2, kEditCode3 = 3 };
    virtual ~CodeBoxSink() = default;
    virtual void ClearFileListSelection() = 0;
    // caretAtEnd: the caret goes after the last character and is scrolled
    // into view.
    virtual void SetCodeText(Box box, const std::string& text, bool caretAtEnd) = 0;
    // The code box that previews the file picked in the file list.
    virtual void HideCodeView() {}
};

// The programming view's tracks and state that RegenerateCodeAndShow works on.
struct TrackCodeView {
    CEntityData* trackA = nullptr;
    CEntityData* trackB = nullptr;
    std::vector<CTrackHistoryRecord>* historyA = nullptr;
    std::vector<CTrackHistoryRecord>* historyB = nullptr;
    CodeWriterState* state = nullptr;
    const CEntityData* currentTrack = nullptr;
    bool editTrackA = false;         // m_bEditTrackA
    bool taperProgramming = false;   // IsTaperProgramming()
    // Rebuilds the taper bottom profile (output) from the top (source).
    std::function<void(const CEntityData& source, CEntityData& output)> rebuildTaperContour;
};

int RegenerateCodeAndShow(TrackCodeView& view, const CodeWriterDevice& device, CodeBoxSink& sink, bool show);

// What the regeneration worker needs besides the set, captured on the UI
// thread when the worker is started or a re-run is requested.
struct RegenerateRequest {
    uint8_t cutKind = 0;  // the device's m_nCutKind
    GeomTolerance tolerance{};
    // The second profile of a two-profile track (the file list's cache entry
    // named by the set's m_strTaskFileName) and whether it existed before it
    // was looked up.
    std::shared_ptr<CEntityData> secondProfile;
    bool secondExisted = false;
    // Writes the header block of a stored track into the text.
    std::function<void(std::string& text, const CEntityData& set)> buildHeader;
    // Called on the worker after every completed pass with a copy of the
    // set's new text; the owner posts it to the user-interface thread.
    std::function<void(std::string text)> onDone;
};

// Rebuilds on the set's worker the text of a stored track. Without force
// nothing happens when the set is already loaded. While a worker runs on
// the set, a forced request makes it run exactly one more pass (with this
// request) when its current pass ends; an unforced one does nothing.
void StartRegenerateThread(CEntityData& set, bool force, RegenerateRequest request);

// One pass of the worker, run synchronously. Returns false when the stop
// token ended it early; nothing is handed back then.
bool RegenerateThreadProc(CEntityData& set, const RegenerateRequest& request, std::stop_token stop = {});

}  // namespace sparvik
