// The machine panel's start of a run and its reaction to a stopped run.
#include <QString>

#include "config/device_info.h"
#include "config/system_info.h"
#include "control/start_run.h"
#include "control/trace_control.h"
#include "control/ui/machine_panel.h"
#include "control/ui/start_machining_dlg.h"
#include "control/ui/start_services.h"
#include "platform/alarm_voice.h"
#include "platform/codepage.h"

namespace sparvik {

namespace {

// Starts a run from the start dialog and reacts when a run stops. StartMachining shows the dialog,
// checks the chosen segments and the program, then splits: a run on the PC sets up the device
// record and the trace, while a device run builds a start block, sends it and changes the record
// only after it is queued. OnExecutionStopped marks the device paused, has ComposeAlarmText
// announce the alarm and refreshes the display. The device record found by key is the shared
// state, and m_pStart may be null, so its uses are guarded.
QString FromCp936(const std::string& s) { return QString::fromStdString(Cp936ToUtf8(s)); }
QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

// The start points of a run from segment start: the top set's element and
// the same element of the bottom set.
void SetStartPoints(CDeviceInfo& d, uint32_t start, bool backward) {
    // The index found in the top set also picks the bottom element, so the two sets pair by
    // position. When nothing is found, both start points keep their earlier values.
    const auto i = FindStartElement(d.m_taskTop, start, backward);
    if (!i) return;
    const PathElement& e = d.m_taskTop.m_arrElements[*i];
    // A backward run enters an element at its end, so that end is its start point.
    d.m_ptStart = backward ? e.end : e.start;
    // A bottom set shorter than the top leaves m_ptStartBottom unchanged instead of indexing past
    // its end.
    if (*i < d.m_taskBottom.m_arrElements.size()) {
        const PathElement& b = d.m_taskBottom.m_arrElements[*i];
        d.m_ptStartBottom = backward ? b.end : b.start;
    }
}

// The task slots take the dialog's thickness and (for an unconverted taper)
// its angle.
void TakeThickness(CDeviceInfo& d, const CStartMachiningDlg& dlg, bool withAngle) {
    // This writes the m_work pair, while the checks and the start block read m_taskTop. Both
    // callers therefore call BuildTaskEntities afterwards when the services are set.
    for (CEntityData* slot : {&d.m_workTop, &d.m_workBottom}) {
        slot->m_fThickness = dlg.m_fThickness;
        if (withAngle) slot->SetTaper(dlg.m_fTaperAngle);
    }
}

void ZeroTopHeights(CDeviceInfo& d) {
    for (PathElement& e : d.m_workTop.m_arrElements) {
        // Only lines and arcs are flattened; records of other kinds keep their values.
        if (e.kind != kKindLine && e.kind != kKindArc) continue;
        e.start.z = 0;
        e.end.z = 0;
        if (e.kind == kKindArc) e.centre.z = 0;
    }
}

}  // namespace

bool CMachinePanel::StartMachiningPicked(DeviceKey key, int element, bool simulated, bool reverse) {
    // The kept checks serve one start. StartMachining clears them when it uses them, and the reset
    // below covers its early returns, so a later ordinary start does not inherit them.
    m_keptChecks = KeptChecks{simulated, reverse};
    const bool started = StartMachining(key, element);
    m_keptChecks.reset();
    return started;
}

// Returns true once the PC run is set up or the start block is queued, and false when the dialog
// is cancelled or a check refuses the start.
bool CMachinePanel::StartMachining(DeviceKey key, int initialSegment, PanelDialog how) {
    CDeviceInfo* dev = m_host.Device(key);
    if (!dev) return false;
    CDeviceInfo& d = *dev;
    // Never on half a program: the one kept in the configuration is read
    // after a start while the window is already up.
    if (d.m_taskTop.BodyPending() || d.m_taskBottom.BodyPending()) {
        m_host.ShowMessage(U(u8"设备程序正在读取，请稍候再执行。"), U(u8"提示"));
        return false;
    }
    TraceControl* trace = m_pStart ? m_pStart->Trace() : nullptr;
    CStartMachiningDlg dlg(d, trace, initialSegment, this);
    dlg.m_bBackward = how == PanelDialog::StartBackward;
    dlg.m_bSimulate = how == PanelDialog::StartSimulated;
    // Kept checks override what the calling button asked for. They are copied before OnInitDialog
    // so the dialog starts from them, and cleared before it runs modally.
    if (m_keptChecks) {
        dlg.m_bSimulate = m_keptChecks->simulated;
        dlg.m_bBackward = m_keptChecks->reverse;
        m_keptChecks.reset();
    }
    dlg.OnInitDialog();
    const int result = m_runStartDialog ? m_runStartDialog(dlg) : dlg.exec();
    if (result != QDialog::Accepted) return false;
    // The pick request is dropped only after acceptance. A dialog that closed to let the user pick
    // on the trace returns above and leaves its request standing.
    if (trace) trace->SetPickRequest({});

    CEntityData& program = d.m_taskTop;
    const size_t n = program.m_arrElements.size();
    const bool backward = dlg.m_bBackward != 0;
    // Segment numbers count from 1: with 10 elements a full backward run goes from 10 to 1. The
    // e[start - 1] further down relies on the range check that follows.
    const uint32_t start = dlg.m_nStartSegment, end = dlg.m_nEndSegment;
    if (!StartSegmentsFit(program, backward, start, end)) {
        m_host.ShowMessage(U(u8"段号设置错误，请检查后重新设置。"), U(u8"错误"));
        return false;
    }
    // A device must never start on profiles that do not pair, nor on a taper
    // program whose lead lines the controller cannot follow.
    const ProgramKind kind = ProgramKindOf(program);
    const uint8_t m = program.CutMode();
    const bool converted = program.TaperTwoProfiles() != 0;
    if (kind == ProgramKind::SpecialShape && !AreTracksCompatible(program, d.m_taskBottom)) {
        m_host.ShowMessage(FromCp936(IncompatibleTracksText()), U(u8"提示"));
        return false;
    }
    if (kind == ProgramKind::Taper) {
        // The validation works on a copy, so the program in the record stays as it is whatever the
        // check does to its argument.
        CEntityData check = program;
        const std::string why = ValidateTaperProgram(check, false, 0, 0);
        if (!why.empty()) {
            m_host.ShowMessage(FromCp936(why), U(u8"提示"));
            return false;
        }
    }
    // No frame goes out on this path: the device is virtual, the user chose simulation on the PC,
    // or the device has no address to send to.
    const bool pcPath = m_host.IsVirtual(d) || dlg.m_bPcSimulation || d.m_nAddress == kNoAddress;
    if (!pcPath && TransferUnderWay(d)) {
        m_host.ShowMessage(U(u8"程序传送尚未完成，不能开始加工。"), U(u8"提示"));
        return false;
    }

    // A program not in millimetres holds thousandths, so 40000 gives 40. As a lambda it reads the
    // program again after a rebuild.
    auto thicknessMm = [&] { return program.m_bUnitMM ? program.m_fThickness : program.m_fThickness * 0.001f; };

    if (pcPath) {
        d.m_nRunEndSegment = static_cast<int32_t>(end);
        d.m_nRunStartSegment = static_cast<int32_t>(start);
        d.m_bRunReverse = backward;
        // The segment range is already recorded here; a simulation in progress, or a start without
        // PC simulation, needs nothing more.
        if (d.m_bSimulating || !dlg.m_bPcSimulation) return true;
        const bool angleDiffers = m == 1 && program.Taper() != dlg.m_fTaperAngle;
        if (program.m_fThickness != dlg.m_fThickness || angleDiffers) {
            TakeThickness(d, dlg, !converted);
            // Modes 2 and 3 keep the bottom set's own lines; in the other modes the bottom takes a
            // copy of the top's lines before the rebuild.
            if (m == 2 || m == 3) {
                if (m_pStart) m_pStart->BuildTaskEntities(key, false);
            } else {
                d.m_workBottom.m_arrLines = d.m_workTop.m_arrLines;
                if (m_pStart) m_pStart->BuildTaskEntities(key, true);
            }
            d.m_thicknessMm = thicknessMm();
            if (m_pStart) m_pStart->ProgramChanged(key, kind == ProgramKind::Taper);
        }
        // This comes after the possible rebuild because it reads the task elements.
        SetStartPoints(d, start, backward);
        const bool whole = backward ? (start == n && end == 1) : start == 1;
        if (!whole && m_pStart) {
            const CEntityData& ref = d.m_bReferenceTop ? d.m_taskTop : d.m_taskBottom;
            const RunLengths l = SumSegmentRangeLengths(ref, start, end, backward);
            m_pStart->SetRunLengths(key, l.total, l.cutting);
        }
        if (trace) trace->StartSimulation();
        return true;
    }

    // Device path: the block is built from what the run will use, and the
    // record takes those values only once the block is queued.
    const uint8_t code = StartCommandCode(backward, dlg.m_bHandExecute != 0);
    // The values start from the record and the dialog's changes go into v alone, so a refused or
    // failed start leaves the record's geometry untouched.
    StartValues v;
    // Hand execution takes precedence over the simulate check when both are set.
    v.run = dlg.m_bHandExecute ? RunKind::Hand : (dlg.m_bSimulate ? RunKind::Simulated : RunKind::Real);
    v.backward = backward;
    v.startSegment = start;
    v.endSegment = end;
    v.wheelDiameter = d.m_fGuideDiameter;
    v.wheelDistance = d.m_fGuideDistance;
    v.lowerWheelHeight = d.m_fGuideHeight;
    v.minArcRadius = d.m_fMinArcRadius;
    v.thickness = program.m_fThickness;
    v.taperAngle = program.Taper();
    bool takeGeometry = false, takeThickness = false;
    if (m > 0) {
        // One differing value takes over all four. The arc radius counts as a difference only in
        // mode 1, yet it is copied along with the others.
        takeGeometry = d.m_fGuideDiameter != dlg.m_fWheelDiameter || d.m_fGuideDistance != dlg.m_fWheelDistance ||
                       d.m_fGuideHeight != dlg.m_fLowerWheelHeight ||
                       (m == 1 && d.m_fMinArcRadius != dlg.m_fMinArcRadius);
        if (takeGeometry) {
            v.wheelDiameter = dlg.m_fWheelDiameter;
            v.wheelDistance = dlg.m_fWheelDistance;
            v.lowerWheelHeight = dlg.m_fLowerWheelHeight;
            v.minArcRadius = dlg.m_fMinArcRadius;
        }
        takeThickness = program.m_fThickness != dlg.m_fThickness ||
                        (m == 1 && !converted && program.Taper() != dlg.m_fTaperAngle);
        if (takeThickness) {
            v.thickness = dlg.m_fThickness;
            v.taperAngle = dlg.m_fTaperAngle;
        }
    }
    // The record's own values (from the configuration file) meet the same
    // fields as typed ones: a value the block cannot carry stops the start.
    const std::optional<std::string> block = BuildStartBlock(program, v);
    if (!block) {
        m_host.ShowMessage(QString::fromStdString(StartValuesProblem(program, v)), U(u8"错误"));
        return false;
    }
    // Modes 4 and 5 carry the process values of the run's first cut ahead of
    // the start.
    if (d.m_nTransferMode == kTransferControllerB || d.m_nTransferMode == kTransferControllerC) {
        const auto& e = program.m_arrElements;
        if (backward || e[start - 1].kind != kKindParameters) {
            // Searches back from the start segment itself: start 4 looks at indexes 3, 2, 1, 0.
            // The nearest parameter record wins, and if there is none, nothing is sent ahead.
            for (size_t i = start; i-- > 0;)
                if (e[i].kind == kKindParameters) {
                    // A record whose values the command cannot carry stops
                    // the start before anything is sent.
                    if (!SendHfFromRecord(key, e[i])) return false;
                    break;
                }
        }
    }
    // A nonzero result means the block was not queued, so the run fields below must not change.
    if (m_host.SendDeviceCommand(key, DeviceCommand{code, *block, kTagMachineAction, true}) != 0) return false;

    d.m_nRunEndSegment = static_cast<int32_t>(end);
    d.m_nRunStartSegment = static_cast<int32_t>(start);
    d.m_bRunReverse = backward;
    if (start != 1) SetStartPoints(d, start, backward);
    if (takeGeometry) {
        d.m_fGuideDiameter = v.wheelDiameter;
        d.m_fGuideDistance = v.wheelDistance;
        d.m_fGuideHeight = v.lowerWheelHeight;
        d.m_fMinArcRadius = v.minArcRadius;
    }
    if (takeThickness) {
        TakeThickness(d, dlg, true);
        if (m != 2 && m != 3) ZeroTopHeights(d);
        if (m_pStart) m_pStart->BuildTaskEntities(key, false);
        d.m_thicknessMm = thicknessMm();
        if (m_pStart) m_pStart->ProgramChanged(key, kind == ProgramKind::Taper);
    }
    d.m_nCurSegmentMark = 0xFFFF;
    if (trace) trace->StopSimulation(key.device, false);
    return true;
}

void CMachinePanel::ComposeAlarmText(DeviceKey key, int alarmCode) {
    CDeviceInfo* d = m_host.Device(key);
    if (!d || !m_pStart) return;
    const CSystemInfo& sys = m_pStart->System();
    // The qualifier is needed because this method hides the free function of the same name.
    const AlarmText a = sparvik::ComposeAlarmText(alarmCode, sys.m_nAlarmCount, sys.m_strPauseAlarm,
                                                   sys.m_strFinishAlarm, sys.m_strFaultAlarm, d->m_strName);
    if (a.stateLabel) m_pStart->ShowStateLabel(key, FromCp936(*a.stateLabel));
    if (a.stepLoss) d->m_bStepLossPending = 1;
    // The last alarm is recorded even when nothing is spoken; speech also needs a voice, both
    // alarm switches on and a text.
    m_pStart->SetLastAlarm(key, alarmCode);
    AlarmVoice* voice = m_pStart->Voice();
    if (voice && sys.m_bAlarmEnabled && d->m_bVoiceAlarm && !a.spoken.empty()) voice->Say(FromCp936(a.spoken));
}

void CMachinePanel::OnExecutionStopped(DeviceKey key, int alarmCode) {
    CDeviceInfo* d = m_host.Device(key);
    if (!d) return;
    d->m_nRunState = kRunPaused;
    ComposeAlarmText(key, alarmCode);
    // A simulated device has no controller to report HF off, so its bit is cleared here: 0x0F
    // becomes 0x0B.
    if (d->m_bSimulating) d->m_nMachineBits &= static_cast<uint8_t>(~kStatusHf);
    // Only the low byte is passed on, so 0x0105 arrives as 5.
    if (m_pStart) m_pStart->RunStopped(key, alarmCode & 0xFF);
    if (key == m_host.CurrentKey())
        UpdateFromDevice();
    else
        m_host.RefreshTileIndicators(key);
}

}  // namespace sparvik
