// One machine controller ("device") of the shop and everything the station
// keeps about it: identity and wireless address, how programs travel to it,
// the settings of each transfer mode, the signal programs of the serial
// remote request, its FTP account, process steps and track options, machine
// constants, its task and working element sets, its command queue and its
// run-time state.
//
// Records are owned by the device layouts through std::unique_ptr and keep
// their address for life: views, dialogs and tiles hold plain pointers to
// them. Dialogs edit a record made with the default constructor and filled
// with operator=, which carries the settings and never the run state.
//
// Other subsystems know some fields by other names; the names here hold:
//   cut mode -> m_nCutKind; code dialect -> m_nCodeType; cut count, material,
//   thickness grade, process mode -> m_nCutCount, m_nMaterial,
//   m_nThicknessGrade, m_nCutStrategy; thickness, taper angle, wire
//   diameter, size adjustment -> m_fThickness, m_fTaperAngle,
//   m_fWireDiameter, m_fSizeAdjust; offset side -> m_nOffsetMode;
//   derived step values (interval ratio, width, power) -> m_cutParams;
//   the one-cut step and its derived values -> m_cutSteps[7], m_cutParams[7];
//   process table and its flags/path -> m_pProcessLib, m_bProcessLibLoaded,
//   m_bOwnProcessLib, m_strProcessLibPath; power current factor ->
//   m_fCurrentFactor; coolant equivalent -> m_fWireFactor; tracking
//   correction -> m_nTrackingCorrection; overcut, return path, tab and pause
//   options -> m_fOvercut, m_bReturn, m_bReserveTab, m_fTabLength,
//   m_bTabOneCut, m_bPauseBeforeTab, m_bPauseAfterTab, m_bPauseBeforeTabBreak,
//   m_fTabBreakDistance, m_bPauseBeforeCut, m_bPauseAfterFirstCut,
//   m_bManualFinish, m_fManualFinish, m_bReturnLine, m_fReturnLine;
//   clear-one-cut and its cut index -> m_bClearOneCut, m_nCornerCutPos; seam
//   lead -> m_bLeadSeam, m_fLeadSeam; counter-clockwise automatic cut ->
//   m_bReverse; remember adjustment -> m_bRememberSize; local trim ->
//   m_bPartialTrim; variable taper -> m_bVariableTaper; top is drawing ->
//   m_bTopDrawingSize; inclined top / inclined variable taper ->
//   m_bSlopedTop / m_bOneSideSlope; chipless cut and its four values ->
//   m_bChiplessCut, m_fTrackValues[kChipless...]; current program pair
//   (the "program sets" the device runs and the views show, changed only
//   when the device confirmed a task) -> m_taskTop, m_taskBottom with
//   m_nTaskValue; task copy pair (the working pair, the "task slots" that
//   BuildProgramText fills and a send converts) -> m_workTop, m_workBottom
//   with m_nWorkTaskValue (top is primary); run line ->
//   m_nRunIndex; progress total/index -> m_nTaskSegmentCount, m_nTaskSegment;
//   running state byte -> m_nRunState; status byte -> m_nMachineBits;
//   run start tick and accumulated seconds -> m_nJobStartTick,
//   m_nJobSeconds; speak alarms -> m_bVoiceAlarm; simulating ->
//   m_bSimulating; needs refit -> m_bViewFitPending; receiver settings
//   acknowledged -> m_bSettingsSent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/message_item.h"
#include "config/process_step_record.h"
#include "core/code_dialect.h"
#include "core/device_segment.h"
#include "core/entity_data.h"

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;
class CDevicePanel;  // the device's status tile; a window of the UI layer
class CLogFile;
struct ProcessLibraryTable;

// The oldest and the newest configuration version a device record is read
// from; records are always written in the newest form.
inline constexpr uint32_t kDeviceArchiveOldest = 101;
inline constexpr uint32_t kDeviceArchiveNewest = 244;

// The cut calculation's current factor follows from the controller's current
// base and divisor; reading a record recomputes it, so a new record starts
// from the value its own defaults give (else it changed after the first save
// and restart). The subtraction is on integers: a base below 27 is negative.
inline constexpr uint8_t kDefaultCurrentBase = 100;
inline constexpr float kDefaultCurrentDivisor = 8.0f;
inline constexpr float CurrentFactorOf(uint8_t base, float divisor) {
    return static_cast<float>((static_cast<int>(base) - 27) * 5) / divisor;
}

class CDeviceInfo;
// A record read from a file that stores the current factor but neither its
// base nor its divisor: the divisor (and where it must, the base) is set so
// that the two give the stored factor exactly. A factor that is not finite
// and positive, or too small for any divisor, is replaced by the default
// one: false.
bool KeepStoredCurrentFactor(CDeviceInfo& d);

// Reads a loaded record's values that reach a machine or a track against
// their fields (HF set and process steps, wave parameters, the track's
// thickness, taper, wire and chipless values, the receiver settings of
// request 104): one outside its field is replaced by the default and noted
// in m_arrReplacedValues, never kept to be wrapped or clamped when sent.
void CheckStoredMachineValues(CDeviceInfo& d);

struct DeviceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// Electrical parameters of one cut: 8 bytes as stored.
struct CutParamEntry {
    float intervalRatio = 0.0f;  // interval = ratio x width
    uint8_t pulseWidth = 0;      // microseconds
    uint8_t powerAmp = 0;
    uint8_t reserved[2] = {0, 0};
    friend bool operator==(const CutParamEntry&, const CutParamEntry&) = default;
};

// Transfer modes (m_nTransferMode).
enum TransferMode : uint8_t {
    kTransferSyncParallel = 0,
    kTransferAnswerBack = 1,
    kTransferSerialDnc = 2,
    kTransferControllerA = 3,
    kTransferControllerB = 4,
    kTransferControllerC = 5,
    kTransferFtp = 6,
    kTransferLocalSerial = 7,
};
inline constexpr int kTransferModeCount = 8;
// The items of the device dialog's "传输方式" combo, in CP936.
const std::string& TransferModeText(int mode);
// Modes 3 to 5: the record carries the controller state, the process steps
// and the task, in memory and in the archive.
inline bool IsControllerMode(int mode) { return mode >= 3 && mode <= 5; }
// Modes 0 to 5 go through the USB wireless controller and need an address.
inline bool IsWirelessMode(int mode) { return mode >= 0 && mode <= 5; }

// Code dialects (m_nCodeType, kDialect3B ... kDialectIsoVariant): core/code_dialect.h.
// "3B", "HF(3B)", "ISO(G)", "HF(G)" as the track dialog offers them; the
// fifth dialect has no text there.
const std::string& CodeTypeText(int codeType);

// The cutting strategies ("默认", "低损", "高速", "Z1", "Z2(小孔)").
const std::string& CutStrategyText(int strategy);

inline constexpr uint8_t kNoAddress = 255;
inline constexpr int kCutStepCount = 8;     // cuts 1..7, then the special pass
inline constexpr int kSpecialPassStep = 7;  // entry used by strategy "Z1" and the one-cut tab
inline constexpr size_t kCutParamsReserved = 34;
inline constexpr size_t kCutParamsSize = kCutStepCount * 8 + kCutParamsReserved;  // 98
inline constexpr size_t kHfBlockSize = 128;

// Indexes into m_fTrackValues: the track engine keeps its chipless-cut
// values there.
enum TrackValue : int {
    kChiplessStep = 0,       // feed per cut
    kChiplessLastFeed = 1,   // feed of the last cut
    kChiplessStartHole = 2,  // start-hole diameter
    kChiplessMaxHole = 3,    // largest hole diameter
};

// The element sets left out of an archive image, with the byte position
// each belongs at: a save's worker writes them while the records change.
// The set's elements, lines and text are shared with the record, not
// copied; the record keeps for the save what it changes meanwhile.
struct SharedElementSets {
    struct Set {
        size_t at = 0;
        std::shared_ptr<const VectorSnapshot<PathElement>> elements;
        std::shared_ptr<const VectorSnapshot<std::string>> lines;
        std::shared_ptr<const TextSnapshot> text;
        // Instead of the three: a body not read yet, written as stored.
        std::shared_ptr<const StoredSetBody> stored;
    };
    std::vector<Set> sets;
};

class CDeviceInfo {
public:
    CDeviceInfo();
    ~CDeviceInfo();
    // Records are never copied whole nor moved: they own element-set
    // workers and a log, and others point at them. Copy settings with
    // operator=.
    CDeviceInfo(const CDeviceInfo&) = delete;
    CDeviceInfo(CDeviceInfo&&) = delete;
    CDeviceInfo& operator=(CDeviceInfo&&) = delete;

    // Copies the settings of the source and leaves this record's run state,
    // queue, log, element sets, process steps and job alone. The machine
    // settings of the controller modes come along only when the copied
    // transfer mode is 3, 4 or 5.
    CDeviceInfo& operator=(const CDeviceInfo& source);

    // Stores the record in its newest form. The FTP password is written in
    // its protected form. With setCopies, the element sets are not written:
    // each is shared there with the archive position it belongs at.
    void Serialize(ArchiveWriter& ar, SharedElementSets* setCopies = nullptr) const;
    // Loads the record as stored by a configuration file of the given
    // version (101 to 244). tickShift rebases the job's start tick so the
    // job's running time keeps counting across the time the program was
    // closed. Throws ArchiveError when the data end inside the record or the
    // version is not one this reader knows; the record then holds what was
    // read before, and the configuration loader discards it.
    void Serialize(ArchiveReader& ar, uint32_t version, int32_t tickShift);
    // The fewest bytes a record stored by this version can take (every
    // string and element set empty, no controller block): a stored count of
    // records is checked against it before anything is allocated, since a
    // record takes some 9 KB in memory.
    static size_t MinStoredSize(uint32_t version);

    // The FTP password is held only in protected form: a salted hash that
    // can check a typed password but never gives it back. Setting throws
    // std::runtime_error when the memory the hash needs is not there.
    void SetFtpPassword(std::string_view clear);
    bool CheckFtpPassword(std::string_view typed) const;
    bool HasFtpPassword() const { return !m_strFtpPassword.empty() || !m_strFtpPasswordToProtect.empty(); }
    // Protects a clear password read from an earlier file (see
    // m_strFtpPasswordToProtect); the save does it before writing.
    void ProtectPendingFtpPassword();

    // ---- identity, panel and transfer bookkeeping ----------------------
    CDevicePanel* m_pPanel = nullptr;  // not owned; set by the UI, carried by copies
    std::string m_strHardwareId;
    int32_t m_nHardwareIdLow = 0;
    int32_t m_nHardwareIdHigh = 0;
    std::string m_strName;
    uint8_t m_nAddress = kNoAddress;
    DeviceRect m_rcPanel{265, 160, 350, 204};
    std::vector<CMessageItem> m_queue;
    int32_t m_bDownloadDone = 0;
    std::string m_strLastDownload;
    std::string m_strLastStored;
    std::string m_strLastUpload;
    int32_t m_bDirectMark = 0;
    int32_t m_bStoreDone = 0;

    // ---- transfer mode and link state ----------------------------------
    uint8_t m_nTransferMode = kTransferAnswerBack;
    uint8_t m_nCodeType = kDialect3B;
    int32_t m_bHighLevelActive = 0;
    std::string m_strPauseCode = "15";
    int32_t m_bSelected = 0;
    int32_t m_bSettingsSent = 0;
    int32_t m_bOffline = 1;
    int32_t m_bSmallPanel = 0;
    // The first version byte of the identification reply; every version
    // threshold (firmware or controller version) reads this one field.
    uint8_t m_nControllerVersion = 40;
    uint8_t m_nControllerKind = 1;
    int32_t m_bLinkChecked = 1;
    int32_t m_bDirectRunning = 0;
    uint8_t m_nEncryptLevel = 0;
    int32_t m_bAddressLost = 0;
    int32_t m_nReserved1 = 0;
    uint8_t m_bSendOnActiveClock = 0;
    int32_t m_nLegacyValue = 0;

    // ---- parallel transfers (modes 0 and 1) -----------------------------
    uint8_t m_nStopCode = 15;
    uint8_t m_nSyncPulseWidth = 20;     // units of 250 us
    uint8_t m_nSyncPulseInterval = 20;  // units of 250 us

    // ---- serial settings (modes 2 and 7) -------------------------------
    uint16_t m_nComPort = 0;
    uint8_t m_nBaudIndex = 7;
    uint8_t m_nParity = 2;
    uint8_t m_nDataBits = 7;
    uint8_t m_nStopBits = 2;
    uint8_t m_chEcho = 0;
    uint8_t m_nFlowControl = 0;
    uint8_t m_chXoff = 19;
    uint8_t m_chXon = 17;
    uint8_t m_bInsertParityErrorChar = 0;
    uint8_t m_chParityError = '#';
    std::string m_strProgramSuffix;
    std::string m_strSendStartTrigger;
    std::string m_strSendEndTrigger;
    uint8_t m_nLineEnding = 1;
    uint16_t m_nHandshakeTimeout = 30;
    uint16_t m_nStartResponseTimeout = 120;
    std::string m_strProgramLeader;
    std::string m_strProgramTrailer;
    std::string m_strSendDeleteLinesWith;
    std::string m_strSendDeleteChars;
    uint8_t m_nResumeCharCount = 0;
    uint8_t m_nLineDelay = 0;  // units of 10 ms
    uint8_t m_bSendDeleteNul = 1;
    uint8_t m_bSendDeleteSpaces = 0;
    uint8_t m_bWaitXonAfterLeader = 0;
    uint8_t m_bWaitXonBeforeSend = 0;
    uint8_t m_bTabsToSpaces = 0;
    uint8_t m_bNoRemoteRequestSend = 0;
    uint8_t m_bDeleteComments = 0;
    uint8_t m_bRecvDeleteNonPrintable = 1;
    uint8_t m_bRecvDeleteEmptyLines = 0;
    uint8_t m_bRecvSendXon = 0;
    uint8_t m_bRecvDefaultFolder = 1;
    uint8_t m_bRecvDeviceSubfolder = 0;
    std::string m_strRecvStartChars;
    std::string m_strRecvEndTrigger;
    uint8_t m_nRecvTimeout = 5;
    std::string m_strRecvFolder;
    std::string m_strRecvDeleteLinesWith;
    std::string m_strRecvDeleteChars;
    std::string m_strRecvStartTrigger;
    uint8_t m_bNoAutoReceive = 0;

    // ---- remote request (signal programs of serial DNC) ----------------
    uint8_t m_bUseDefaultFolder = 1;
    uint8_t m_bFolderWithDeviceName = 0;
    std::string m_strSearchPath;
    std::string m_strSignalErrorReply;
    std::string m_strNotFoundReply;
    std::string m_strReplaceFrom = "P";
    std::string m_strReplaceTo = "O";
    std::string m_strDirectSendName = "O9998";
    std::string m_strStoreName = "O9999";
    std::string m_strListName = "O9997";
    std::string m_strProgramNameTrigger = "W5555";
    std::string m_strEndLineTrigger;
    std::string m_strStartLineTrigger;
    std::string m_strSignalExample = "%\r\nO9998\r\nW5555 P666\r\nM30\r\n%";
    uint8_t m_nDirectSendDelay = 10;

    // ---- FTP account (mode 6) ------------------------------------------
    std::string m_strHostIp;
    std::string m_strDeviceIp;
    std::string m_strFtpUser;
    // Empty, or the protected form (see SetFtpPassword); never clear text.
    std::string m_strFtpPassword;
    // The clear password of an earlier file, held only until the next save
    // protects it: hashing costs about 0.15 s and 64 MB, which a file with
    // many such devices must not cost at every load. The file itself held it
    // in the clear; it is never written so again.
    std::string m_strFtpPasswordToProtect;
    uint8_t m_bFtpLoginAllowed = 1;
    uint8_t m_bFtpNcOnly = 1;
    std::string m_strFtpHome;
    std::string m_strReserved;
    uint8_t m_bFtpAllowDownload = 1;
    uint8_t m_bFtpAllowUpload = 1;
    uint8_t m_bFtpAllowRename = 0;
    uint8_t m_bFtpAllowDelete = 0;
    uint8_t m_bFtpAllowMkdir = 1;
    uint8_t m_bFtpReserved = 1;
    uint8_t m_nReserved3 = 0;

    // ---- controller state and process steps ----------------------------
    uint8_t m_nMachineBits = 3;  // bit 6: read-back set selector (bottom)
    int8_t m_nHfState = 0;
    uint8_t m_nRunState = 0;     // low nibble 0 idle, 1 running; high nibble 1 paused, 2 backing off
    int32_t m_nPosX = 0, m_nPosY = 0;
    int32_t m_nPosU = 0, m_nPosV = 0;  // micrometres
    int32_t m_nRunIndex = -1;
    uint8_t m_nHfOption = 0;
    uint8_t m_nHfWaveform = 0;
    std::array<ProcessStepRecord, kCutStepCount> m_cutSteps{};
    std::array<CutParamEntry, kCutStepCount> m_cutParams{};
    std::array<uint8_t, kCutParamsReserved> m_cutParamsReserved{};
    ProcessLibraryTable* m_pProcessLib = nullptr;  // not owned
    int32_t m_bProcessLibLoaded = 0;
    uint8_t m_nMaterial = 0;
    uint8_t m_nCutCount = 1;
    uint8_t m_nThicknessGrade = 0;
    uint8_t m_nCutStrategy = 0;
    float m_fCurrentFactor = CurrentFactorOf(kDefaultCurrentBase, kDefaultCurrentDivisor);
    uint8_t m_nWaveParamA = 2, m_nWaveParamB = 2, m_nWaveParamC = 1, m_nWaveParamD = 2;
    uint8_t m_nGroupWaveWidth = 2, m_nGroupWaveInterval = 1;

    // ---- track generation options --------------------------------------
    float m_fThickness = 40.0f;
    float m_fTaperAngle = 0.0f;
    float m_fWireDiameter = 0.18f;
    float m_fWireFactor = 1.0f;
    int32_t m_bPauseAfterTab = 0, m_bPauseBeforeTab = 0;
    int32_t m_bTabOneCut = 0;
    int32_t m_bReserveTab = 0;
    int32_t m_bNoOffset = 0;
    uint8_t m_nCutKind = 0;  // 0 vertical, 1 taper, 2 special top, 3 special bottom
    float m_fOvercut = 0.0f;
    int32_t m_nTrackHeaderValue = 0;
    float m_fTabLength = 0.0f;
    float m_fSizeAdjust = 0.0f;

    // ---- machine constants and controller settings (modes 3 to 5) ------
    float m_fGuideDiameter = 31.0f;
    float m_fGuideDistance = 300.0f;
    float m_fGuideHeight = 50.0f;
    float m_fMinArcRadius = 0.0f;
    uint8_t m_nReserved2 = 0;
    uint16_t m_nMachineWord1 = 350, m_nMachineWord2 = 170;
    uint16_t m_nMachineWord3 = 300;
    int32_t m_nIdleSpeedXY = 850;
    int32_t m_nMaxCutSpeed = 500;
    int32_t m_nMaxCentreSpeed = 500;
    int32_t m_nAccelStartSpeed = 300;
    uint8_t m_nRetreatDelay = 75;
    uint8_t m_nMachineByte1 = 12;
    uint8_t m_nOptionBits = 17;
    uint8_t m_nOptionBits2 = 1;
    int32_t m_bVoiceAlarm = 1;
    int32_t m_bOwnProcessLib = 0;
    std::string m_strProcessLibPath;
    uint16_t m_nMachineWord4 = 0;
    uint16_t m_nRetreatAlarmDistance = 500;

    // ---- log and element sets ------------------------------------------
    uint8_t m_bLogEnabled = 0;
    // The device's log, owned by this record alone (null while closed); the
    // log writes its closing line when the record lets it go.
    std::shared_ptr<CLogFile> m_log;
    CEntityData m_taskTop;
    CEntityData m_taskBottom;
    int32_t m_bViewFitPending = 0;
    int32_t m_bSimulating = 0;
    // A stored current factor that reading replaced by the default: the
    // configuration's load writes it to the system log. Not archived, not
    // copied.
    bool m_bCurrentFactorReplaced = false;
    float m_fReplacedCurrentFactor = 0.0f;
    // Stored values that reading found outside their machine fields and
    // replaced by the default (CheckStoredMachineValues): one CP936 text per
    // value naming the field, the stored value and the default, for the
    // system log. Not archived.
    std::vector<std::string> m_arrReplacedValues;
    int32_t m_nTaskValue = 0;  // 1: the top profile is the reference profile
    CEntityData m_workTop;
    CEntityData m_workBottom;

    // ---- job state and further options ---------------------------------
    int32_t m_nWorkTaskValue = 0;
    int32_t m_nTaskSegmentCount = 0;
    int32_t m_nTaskSegment = 0;
    int32_t m_nJobStartTick = 0;
    uint8_t m_nHfLevel = 100;
    int32_t m_bRunReverse = 0;
    uint16_t m_nTaskWord = 65535, m_nTaskWord2 = 65535;
    uint8_t m_nWirelessChannel = 10;
    int32_t m_nLinkValue = 1;
    int32_t m_bPauseBeforeCut = 0;
    int32_t m_bPauseAfterFirstCut = 0;
    int32_t m_bPauseAtClose = 0;
    int32_t m_bManualFinish = 0;
    float m_fManualFinish = 0.1f;
    int32_t m_nAutoProgramMode = 0;
    int32_t m_bReverse = 1;
    int32_t m_bReturn = 0;
    int32_t m_bRememberSize = 0;
    float m_fEfficiencyHeight = 40.0f;
    std::array<uint8_t, kHfBlockSize> m_hfBlock{};
    int32_t m_bPartialTrim = 0;
    int8_t m_nTrackingCorrection = 0;
    int32_t m_bTopDrawingSize = 1;
    int32_t m_bReturnLine = 0;
    float m_fReturnLine = 1.0f;
    int32_t m_nOffsetCorrection = 0;
    uint8_t m_nMaxPulseWidth = 180;
    uint8_t m_nMaxIntervalRatio = 150;
    uint8_t m_nMinIntervalRatio = 20;
    uint8_t m_nMinPulseWidth = 1;
    uint8_t m_nTouchPulseWidth = 20;
    uint16_t m_nTouchPulseInterval = 300;
    uint8_t m_nTouchPower = 2;
    uint8_t m_nTouchWireSpeed = 3;
    uint8_t m_nCurrentBase = kDefaultCurrentBase;
    float m_fCurrentDivisor = kDefaultCurrentDivisor;
    uint8_t m_nAccelLevel = 2;
    int32_t m_bVariableTaper = 0;
    uint8_t m_nStartDelay = 3;
    std::array<int32_t, 4> m_nControllerValues{};
    int32_t m_nOffsetMode = 0;
    double m_dThreadHoleDiameter = 1.5;
    int32_t m_bLeadSeam = 0;
    float m_fLeadSeam = 0.05f;
    uint8_t m_nStepLossAlarm = 50;
    uint8_t m_nClosedLoopMode = 3;
    uint8_t m_nEncoderResolution = 1;
    int32_t m_nZGuideDistance = 0;
    int32_t m_bStraightZ2Params = 1;
    int32_t m_bTaperOneCutStraightMulti = 0;
    int32_t m_bEdgeCompositeTaper = 0;
    int32_t m_bSlopedTop = 0;
    int32_t m_bOneSideSlope = 0;
    int32_t m_bTaperFirst = 1;
    uint8_t m_nCornerCutPos = 0;
    int32_t m_nIdleSpeedUV = 300;
    float m_fTabBreakDistance = 0.2f;
    int32_t m_bPauseBeforeTabBreak = 0;
    uint8_t m_nArcSlowRadius = 25;
    uint8_t m_nArcSlowStrength = 20;
    int32_t m_bClearOneCut = 1;
    float m_fFixedMove = 50.0f;
    float m_fHoleLeadAngle = 180.0f;
    uint8_t m_nTrimShortMaskCut = 3;
    std::array<float, 4> m_fTrackValues{0.03f, 0.5f, 0.09f, 1.0f};
    int32_t m_bChiplessCut = 0;
    int32_t m_nJobSeconds = 0;
    int32_t m_bHfSwitchMode = 0;
    uint8_t m_nHfSwitchBits = 0;

    // ---- run-time values of the link, the panels and the views ---------
    // Neither archived nor copied.
    DeviceSegment m_curSegment{};        // last segment the device reported
    uint16_t m_nCurSegmentMark = 0xFFFF;  // segment marked on the device display; 0xFFFF none
    uint16_t m_lastSegment = 0;           // last segment number of the read-back check
    int32_t m_taskVerified = 0;           // the controller's read-back check succeeded
    float m_progressValue = 0.0f;
    float m_thicknessMm = 0.0f;           // thickness of the current program, shown "%.1f"
    int32_t m_bDeletePauses = 0;          // the send in progress leaves the pause lines out
    double m_dJumpDone = 0.0;             // jump length done of the running job
    double m_dCutDone = 0.0;              // cut length done of the running job
    double m_dElementStep = 0.0;          // step and distance into the current element
    double m_dElementDistance = 0.0;
    int32_t m_nRunProgress1 = 0, m_nRunProgress2 = 0;
    int32_t m_bTraceRebuild = 0;          // the trace view rebuilds its drawing area for this device
    float m_cornerRadius = 0.0f;          // corner radius R for the track header
    int32_t m_cornerClearMode = 0;        // 0 delay, 1 halve, else a depth change in um
    uint8_t m_stepHeader = 0;             // byte 57 of every process-parameter element
    ProcessStepRecord m_hfStep{};         // step picked for the HF parameter panel
    CutParamEntry m_hfStepDerived{};
    int32_t m_nChainMode = 0;             // chaining mode of the track parameters: 0, 1 or 2
    // Link and machine panels.
    int32_t m_nOfflineCount1 = 0, m_nOfflineCount2 = 0;
    int32_t m_nModelNumber = 0;           // its class is the number / 1000
    uint8_t m_nDeviceModel = 0;           // 5: no high-frequency values in the status strip
    int32_t m_bTipSuppressed = 0;
    int32_t m_bTransferring = 0;
    int32_t m_bTransferPending = 0;
    int32_t m_nLastProgramType = 0;       // 0 3B, 2 ISO
    int32_t m_bDeletePauseCode = 0;
    uint8_t m_nStatusByte2 = 0;           // alarm code = byte & 0x78; bit 7 manual tracking
    int32_t m_bTraceDetached = 0;
    int32_t m_bDeviation = 0;
    int32_t m_bReferenceTop = 0;          // distances are measured on the top set
    int32_t m_nRunStartSegment = 0, m_nRunEndSegment = 0;  // 1-based run range
    int32_t m_nCurrentElement = 0;
    int32_t m_nRemainingCount = 0;
    double m_dSpeed = 0.0;
    int32_t m_nCodeSearchPos1 = 0, m_nCodeSearchPos2 = 0;
    int32_t m_nBlockStop = -1;            // -1 none, v pause at v, ~v stop at v
    int32_t m_bStepLossPending = 0;
    std::array<int32_t, 4> m_nAuxOffsets{};   // X'-X, Y'-Y of auxiliary systems 1 and 2, um
    std::array<int32_t, 3> m_nGratingPos{};   // X'', Y'' and a third value, um
    Point3 m_ptStart{}, m_ptStartBottom{};
    int32_t m_bSmallHoleMode = 0;
    uint8_t m_nSmallHoleSavedBits = 0;
    int32_t m_bMoveWhileExecuting = 0;
    float m_fJogDistance = 0.0f;
    // The tracking value and the automatic-tracking byte as the device last
    // reported them (status and tracking replies).
    uint8_t m_nTrackingValue = 0;
    uint8_t m_nAutoTrackingByte = 0;
    // The two further status bytes of the full status report, as they come.
    std::array<uint8_t, 2> m_nFurtherStatus{};
    // The process parameters of the element the machine runs now.
    PathElement m_curProcessParams = ZeroElement();
    // The machine-parameter block as the controller last reported it.
    std::array<uint8_t, 28> m_machineParamBlock{};
};

}  // namespace sparvik
