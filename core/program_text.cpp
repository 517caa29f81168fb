#include "core/program_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "core/nc_rounding.h"

namespace sparvik {

namespace {

// The running state of one walk over an element list.
struct Walk {
    Point3 position{};
    Point3 origin{};
    int32_t counter = 0;
    bool first = true;
    bool pauseWritten = false;
    bool anchor = false;  // 3B only: jump lines start from anchorPoint
    Point3 anchorPoint{};
};

enum class Outcome {
    kEntry,    // the element has an entry in the line array (possibly empty)
    kNoEntry,  // nothing for the line array (track walk only)
    kRemove,   // a zero-length jump line the caller removes from the list
};

void AppendLine(std::string& text, const std::string& line) {
    // A writer that has no form for the element in this dialect leaves its
    // line empty; that leaves no blank line in the program either.
    if (line.empty()) return;
    text += line;
    text += "\r\n";
}

void AppendPause(std::string& text, int dialect) {
    std::string pause;
    FormatPause(pause, dialect);
    text += pause;
}

// Writes one element by the rules shared by every walker. programMode: the
// whole-program walk (WriteProgramCode and the worker), which removes
// zero-length jumps and gives a dropped 3B line the entry " "; otherwise the
// track walk of FormatElementCode, which skips both without an entry.
Outcome WriteElement(PathElement& e, Walk& w, const LineWriterOptions& o, bool programMode, std::string& text,
                     std::string& entry) {
    entry.clear();
    const uint8_t kind = e.kind;
    const int dialect = o.dialect;
    Outcome outcome = Outcome::kEntry;

    auto firstMotion = [&] {
        if (w.first) {
            w.position = e.start;
            w.origin = e.start;
            w.first = false;
        }
    };
    auto written = [&](int result) {
        if (result) {
            AppendLine(text, entry);
        } else if (programMode) {
            entry = " ";
        } else {
            outcome = Outcome::kNoEntry;
        }
    };

    if (kind == kKindArc && e.length > 0.005) {
        firstMotion();
        written(FormatArcCode(e, w.position, entry, w.counter, w.origin, o));
    } else if (kind == kKindLine || kind == kKindArc) {
        firstMotion();
        if (e.moveFlags == 1) {
            if (w.anchor && Is3BDialect(dialect)) w.position = w.anchorPoint;
            const Point3& from = Is3BDialect(dialect) ? w.position : e.start;
            if (ToMicrons(e.end.x - from.x) == 0 && ToMicrons(e.end.y - from.y) == 0) {
                if (programMode) return Outcome::kRemove;
                outcome = Outcome::kNoEntry;
            } else {
                if (!w.pauseWritten && (e.segmentKind == kSegJump || e.segmentKind == kSegRapid2)) {
                    AppendPause(text, dialect);
                }
                written(FormatLineCode(e, w.position, entry, w.counter, w.origin, o));
            }
        } else {
            written(FormatLineCode(e, w.position, entry, w.counter, w.origin, o));
        }
    } else if (kind == kKindParameters) {
        FormatParamCode(e, entry, dialect);
        AppendLine(text, entry);
    } else if (kind == kKindTaper) {
        FormatTaperCode(e, entry, dialect);
        AppendLine(text, entry);
    }

    if (kind <= kKindArc) {
        const uint8_t seg = e.segmentKind;
        if (seg == kSegJump || seg == kSegPause || seg == kSegRapid || seg == kSegLeadOut2) {
            AppendPause(text, dialect);
            w.pauseWritten = true;
        } else {
            w.pauseWritten = false;
        }
    }
    return outcome;
}

// The whole-program walk: every element once, zero-length jumps compacted
// out of the list in one pass. Returns false when stopped.
bool WalkProgram(std::vector<PathElement>& elements, std::vector<std::string>& lines, std::string& text,
                 const LineWriterOptions& o, int32_t& counter, const std::stop_token* stop) {
    Walk w;
    lines.reserve(lines.size() + elements.size());
    text.reserve(text.size() + elements.size() * 64);
    std::string entry;
    size_t kept = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (stop && stop->stop_requested()) {
            // Keep the unwritten rest of the list behind what was kept.
            const size_t rest = elements.size() - i;
            if (kept != i) std::move(elements.begin() + static_cast<std::ptrdiff_t>(i), elements.end(),
                                     elements.begin() + static_cast<std::ptrdiff_t>(kept));
            elements.resize(kept + rest);
            return false;
        }
        PathElement& e = elements[i];
        if (WriteElement(e, w, o, true, text, entry) == Outcome::kRemove) continue;
        if (kept != i) elements[kept] = e;
        ++kept;
        lines.push_back(entry);
    }
    elements.resize(kept);
    counter = w.counter;
    return true;
}

}  // namespace

const char* ProgramTerminator(int dialect) {
    switch (dialect) {
        case kDialect3B:
        case kDialectHf3B: return "DD\r\n";
        case kDialectIsoG: return "N      M02;\r\n";
        case kDialectHfG: return "N      M02\r\n";
        case kDialectIsoVariant: return "N      T85 T87 M02;\r\n%";
        default: return "";
    }
}

void WriteProgramCode(std::vector<PathElement>& elements, std::vector<std::string>& lines, std::string& text,
                      int dialect, const CodeWriterDevice& device) {
    if (!elements.empty()) FormatProgramHeader(text, dialect, 3, device.m_fThickness);
    LineWriterOptions o{dialect, device.m_nCutKind, false, device.tolerance};
    int32_t counter = 0;
    WalkProgram(elements, lines, text, o, counter, nullptr);
}

namespace {

// A set whose text is empty starts a new program: the writer begins again
// at the first move, old line entries go and G-code dialects get a header.
void StartTrackText(CEntityData& set, CodeWriterState& state, const CodeWriterDevice& device) {
    const int dialect = device.m_nCodeType;
    state.m_bCodeFirst = 1;
    set.m_arrLines.clear();
    if (dialect > kDialectHf3B) {
        FormatProgramHeader(set.m_strText, dialect, static_cast<int8_t>(device.m_nCutKind), device.m_fThickness);
    }
}

// Writes element i of a started program (see FormatElementCode).
bool WriteTrackElement(CEntityData& set, int i, bool pauseWritten, bool upper, CodeWriterState& state,
                       const CodeWriterDevice& device, std::vector<PathElement>* temporaryTrack) {
    const int dialect = device.m_nCodeType;
    PathElement* e = nullptr;
    if (temporaryTrack) {
        const int64_t j = static_cast<int64_t>(i) - state.m_nCodeElements;
        if (j >= 0 && j < static_cast<int64_t>(temporaryTrack->size())) e = &(*temporaryTrack)[static_cast<size_t>(j)];
    } else if (i >= 0 && static_cast<size_t>(i) < set.m_arrElements.size()) {
        e = &set.m_arrElements[static_cast<size_t>(i)];
    }
    if (!e || i < 0) return pauseWritten;

    Walk w;
    w.position = state.m_ptCodePos;
    w.origin = set.m_ptOrigin;
    w.counter = state.m_nCodeLine;
    w.first = state.m_bCodeFirst != 0;
    w.pauseWritten = pauseWritten;
    w.anchor = state.m_bJumpAnchor != 0;
    w.anchorPoint = state.m_ptJumpAnchor;
    LineWriterOptions o{dialect, device.m_nCutKind, upper, device.tolerance};
    std::string entry;
    const Outcome outcome = WriteElement(*e, w, o, false, set.m_strText, entry);

    state.m_ptCodePos = w.position;
    state.m_nCodeLine = w.counter;
    state.m_bCodeFirst = w.first ? 1 : 0;
    set.m_ptOrigin = w.origin;
    if (outcome == Outcome::kEntry) {
        const auto index = static_cast<size_t>(i);
        if (set.m_arrLines.size() < index + 1) set.m_arrLines.resize(index + 1);
        set.m_arrLines[index] = std::move(entry);
    }
    return w.pauseWritten;
}

}  // namespace

bool FormatElementCode(CEntityData& set, int i, bool pauseWritten, bool upper, CodeWriterState& state,
                       const CodeWriterDevice& device, std::vector<PathElement>* temporaryTrack) {
    if (set.m_strText.empty()) StartTrackText(set, state, device);
    return WriteTrackElement(set, i, pauseWritten, upper, state, device, temporaryTrack);
}

void RegenerateTrackCode(CEntityData& set, std::vector<CTrackHistoryRecord>& history, bool upper,
                         CodeWriterState& state, const CodeWriterDevice& device, const CEntityData* currentTrack) {
    if (!currentTrack) currentTrack = &set;
    state.m_bCodeFirst = 1;
    state.m_nCodeLine = 0;
    set.m_strText.clear();
    history.clear();
    bool pauseWritten = false;
    const auto count = static_cast<int32_t>(set.m_arrElements.size());
    // The program is started once. Elements that write nothing (records
    // with no form in the dialect, zero-length moves) keep the text empty;
    // starting again at each of them dropped and rebuilt every line entry
    // before it, quadratic in a long run of them. While the text is empty
    // the entries before i are all empty, so only the first move is reset.
    for (int32_t i = 0; i < count; ++i) {
        const PathElement& e = set.m_arrElements[static_cast<size_t>(i)];
        if (e.kind == kKindLine && e.moveFlags == 1 && e.segmentKind != kSegRapid && e.segmentKind != kSegRapid2) {
            history.push_back({static_cast<int32_t>(currentTrack->m_strText.size()), i, state.m_nCodeLine,
                               state.m_ptCodePos});
        }
        if (i == 0)
            StartTrackText(set, state, device);
        else if (set.m_strText.empty())
            state.m_bCodeFirst = 1;
        pauseWritten = WriteTrackElement(set, i, pauseWritten, upper, state, device, nullptr);
    }
    state.m_nCodeElements = count;
    history.push_back({static_cast<int32_t>(set.m_strText.size()), count, state.m_nCodeLine, state.m_ptCodePos});
    state.m_nCodeLineCount = state.m_nCodeLine;
}

int RegenerateCodeAndShow(TrackCodeView& view, const CodeWriterDevice& device, CodeBoxSink& sink, bool show) {
    CEntityData& a = *view.trackA;
    CEntityData& b = *view.trackB;
    CodeWriterState& state = *view.state;
    const int dialect = device.m_nCodeType;

    if (device.m_nCutKind == 1) {
        if (view.rebuildTaperContour) view.rebuildTaperContour(a, b);
        if (view.taperProgramming) {
            b.m_arrLines.clear();
            b.m_strText.clear();
            WriteProgramCode(b.m_arrElements, b.m_arrLines, b.m_strText, dialect, device);
        }
    }

    const bool upper = (dialect == kDialectHfG || dialect == kDialectIsoVariant) && device.m_nCutKind >= 1;
    if (show && a.m_nTrackMode <= 2) {
        RegenerateTrackCode(a, *view.historyA, upper, state, device, view.currentTrack);
        state.m_nCodeElements = static_cast<int32_t>(a.m_arrElements.size());
        sink.ClearFileListSelection();
        sink.SetCodeText(CodeBoxSink::kEditCode2, a.m_strText, true);
        if (view.taperProgramming) sink.SetCodeText(CodeBoxSink::kEditCode3, b.m_strText, true);
        sink.SetCodeText(CodeBoxSink::kEditCode, a.m_strText, false);
    } else if (show && a.m_nTrackMode == 3) {
        const int32_t line = state.m_nCodeLine;
        const int32_t first = state.m_bCodeFirst;
        const int32_t elements = state.m_nCodeElements;
        RegenerateTrackCode(a, *view.historyA, upper, state, device, view.currentTrack);
        sink.ClearFileListSelection();
        sink.SetCodeText(CodeBoxSink::kEditCode2, a.m_strText, true);
        sink.SetCodeText(CodeBoxSink::kEditCode, a.m_strText, false);
        state.m_nCodeLine = line;
        state.m_bCodeFirst = first;
        state.m_nCodeElements = elements;
    } else if (view.editTrackA || a.m_nTrackMode != 2) {
        RegenerateTrackCode(b, *view.historyB, false, state, device, view.currentTrack);
        state.m_nCodeElements = static_cast<int32_t>(b.m_arrElements.size());
        sink.ClearFileListSelection();
        sink.SetCodeText(CodeBoxSink::kEditCode2, b.m_strText, true);
        sink.SetCodeText(CodeBoxSink::kEditCode, b.m_strText, false);
    } else {
        const int32_t line = state.m_nCodeLine;
        const int32_t first = state.m_bCodeFirst;
        RegenerateTrackCode(b, *view.historyB, false, state, device, view.currentTrack);
        sink.ClearFileListSelection();
        sink.SetCodeText(CodeBoxSink::kEditCode3, b.m_strText, true);
        sink.SetCodeText(CodeBoxSink::kEditCode, b.m_strText, false);
        state.m_nCodeLine = line;
        state.m_bCodeFirst = first;
    }
    return 0;
}

bool RegenerateThreadProc(CEntityData& set, const RegenerateRequest& request, std::stop_token stop) {
    set.SetLoaded(false);
    set.m_nParseState = -3;
    set.m_ptOffset = {};
    set.m_ptCurrent = {};
    set.m_ptScratch = {};
    set.m_nFirstX = set.m_nFirstY = set.m_nFirstZ = -1;
    set.m_nArcPlane = -1;
    set.m_nViewPlane = 0;
    set.m_bHasFeed = 0;
    set.m_bAbsRapid = 0;
    set.m_bUnitMM = 1;
    set.m_arrLines.clear();
    set.ResetBounds();

    const int dialect = set.m_nTrackCodeType;
    set.m_nCodeKind = Is3BDialect(dialect) ? 0 : 2;

    if (set.m_nStoredCount != 0) {
        set.m_nLineCount = 0;
        // Kept in 16 bits, as the field always was; a longer cut shows the
        // largest value (as the file readers do) rather than wrapping to a
        // small wrong one.
        const double total = std::trunc(set.m_dTotalLength);
        set.m_nCutLength = !(total > 0.0) ? 0 : total >= 65535.0 ? 65535 : static_cast<uint16_t>(total);
        set.m_strText.clear();
        if (request.buildHeader) request.buildHeader(set.m_strText, set);
        const auto zFlag = static_cast<int8_t>(set.m_nTrackMode);
        if ((dialect == kDialectIsoG || dialect == kDialectHfG) && !set.m_arrElements.empty()) {
            FormatProgramHeader(set.m_strText, dialect, zFlag, set.m_fThickness);
        }
        const bool upper = (dialect == kDialectHfG || dialect == kDialectIsoVariant) && set.m_nTrackMode == 1;
        LineWriterOptions o{dialect, request.cutKind, upper, request.tolerance};
        int32_t counter = 0;
        if (!WalkProgram(set.m_arrElements, set.m_arrLines, set.m_strText, o, counter, &stop)) return false;
        set.m_nLineCount = counter;
        set.m_strText += ProgramTerminator(dialect);

        const bool twoProfiles = set.m_nTrackMode >= 2 || (set.m_nTrackMode == 1 && set.m_bModeB);
        if (twoProfiles && request.secondProfile && request.secondExisted) {
            CEntityData& second = *request.secondProfile;
            second.m_nLineCount = 0;
            second.m_strText.clear();
            second.m_arrLines.clear();
            if ((dialect == kDialectIsoG || dialect == kDialectHfG) && !second.m_arrElements.empty()) {
                FormatProgramHeader(second.m_strText, dialect, zFlag, set.m_fThickness);
            }
            LineWriterOptions o2{dialect, request.cutKind, false, request.tolerance};
            int32_t counter2 = 0;
            if (!WalkProgram(second.m_arrElements, second.m_arrLines, second.m_strText, o2, counter2, &stop)) {
                return false;
            }
            second.m_nLineCount = counter2;
        }
    } else {
        set.m_nCutLength = 0;
        set.m_strText.clear();
    }

    for (const PathElement& e : set.m_arrElements) set.ExtendBounds(e);
    if (stop.stop_requested()) return false;
    set.SetLoaded(true);
    if (request.onDone) request.onDone(set.m_strText);
    return true;
}

namespace {

// The re-run request of a running regeneration worker. The set's running
// state (m_bLoaderRunning: 0 idle, 1 running, 2 running with one more pass
// requested) and this mailbox change together under one lock, so a request
// that arrives while a pass ends is neither lost nor doubled.
struct RegenerateJob {
    RegenerateRequest pending;
    bool hasPending = false;  // a re-run asked for by StartRegenerateThread
};

std::mutex& JobsMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<const CEntityData*, std::shared_ptr<RegenerateJob>>& Jobs() {
    static std::unordered_map<const CEntityData*, std::shared_ptr<RegenerateJob>> jobs;
    return jobs;
}

constexpr uint8_t kIdle = 0;
constexpr uint8_t kRunning = 1;
constexpr uint8_t kRerunRequested = 2;

void EraseJob(const CEntityData* set, const std::shared_ptr<RegenerateJob>& job) {
    auto& jobs = Jobs();
    auto it = jobs.find(set);
    if (it != jobs.end() && it->second == job) jobs.erase(it);
}

}  // namespace

void StartRegenerateThread(CEntityData& set, bool force, RegenerateRequest request) {
    if (!force && set.IsLoaded()) return;
    std::shared_ptr<RegenerateJob> job;
    {
        std::lock_guard lock(JobsMutex());
        if (set.m_bLoaderRunning.load() != kIdle) {
            // A pass is under way. Only a forced request asks for another;
            // a loader running on the set knows nothing of regeneration.
            auto it = Jobs().find(&set);
            if (force && it != Jobs().end()) {
                it->second->pending = std::move(request);
                it->second->hasPending = true;
                set.m_bLoaderRunning.store(kRerunRequested);
            }
            return;
        }
        job = std::make_shared<RegenerateJob>();
        Jobs()[&set] = job;
    }
    CEntityData* target = &set;
    try {
        set.StartWorker([target, job, request = std::move(request)](std::stop_token stop) mutable {
            for (;;) {
                RegenerateThreadProc(*target, request, stop);
                std::lock_guard lock(JobsMutex());
                uint8_t expected = kRunning;
                if (stop.stop_requested() || target->m_bLoaderRunning.compare_exchange_strong(expected, kIdle)) {
                    EraseJob(target, job);
                    return;
                }
                // One more pass; with the newest request when one was
                // recorded here (a re-run asked for through the loader's
                // door repeats the last one).
                if (job->hasPending) {
                    request = std::move(job->pending);
                    job->pending = {};
                    job->hasPending = false;
                }
                target->m_bLoaderRunning.store(kRunning);
            }
        });
    } catch (const std::system_error&) {
        // No thread: the set keeps its previous text and is not running.
        std::lock_guard lock(JobsMutex());
        set.m_bLoaderRunning.store(kIdle);
        EraseJob(&set, job);
    }
}

}  // namespace sparvik
