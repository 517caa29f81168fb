/*
 * Supplies a device record's defaults, copies its settings, handles its FTP password and turns
 * mode, code and strategy numbers into display texts. The constructor sets only what the member
 * initialisers in the class leave open. Assignment works in two stages: settings of every device
 * first, then machine settings if the transfer mode just copied is a controller mode. The FTP
 * password lives in two strings, a protected one and a clear one waiting to be protected; while
 * the waiting one is not empty it decides the check, so the methods that write a password empty it
 * when they finish.
 */
#include "config/device_info.h"

#include <stdexcept>

#include <cstring>
#include <numbers>

#include "config/ftp_password.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

// The HF settings block of a new device (layout owned by the HF pages).
std::array<uint8_t, kHfBlockSize> DefaultHfBlock() {
    // The braces zero the whole block, so each byte not set below is 0.
    std::array<uint8_t, kHfBlockSize> b{};
    b[59] = 1;
    b[61] = 2;
    const float ratio = 6.0f;
    uint32_t bits;
    // Copying the bytes gets at the float's bit pattern without breaking the aliasing rules that a
    // pointer cast would.
    std::memcpy(&bits, &ratio, 4);
    // Stores the ratio low byte first whatever the byte order of the host: 6.0f has the bits
    // 0x40C00000, so bytes 64 to 67 become 00, 00, C0, 40.
    for (int i = 0; i < 4; ++i) b[64 + i] = static_cast<uint8_t>(bits >> (8 * i));
    b[68] = 40;
    b[69] = 3;
    b[73] = '#';
    b[76] = 1;
    b[77] = 40;
    // A 16-bit value split low byte first: 240 gives 240 here and 0 in byte 79. A value above 255
    // would need both bytes changed.
    b[78] = 240 & 0xFF;
    b[79] = 240 >> 8;
    b[82] = 3;
    return b;
}

// Bounds-checked lookup: a negative index or one past the end gives an empty text, so a bad stored
// number cannot read outside the table. The result is a reference, which is why the empty string
// is static and why callers must pass a table that outlives the call.
const std::string& TextOf(const std::vector<std::string>& table, int i) {
    static const std::string empty;
    return i >= 0 && static_cast<size_t>(i) < table.size() ? table[static_cast<size_t>(i)] : empty;
}

}  // namespace

const std::string& TransferModeText(int mode) {
    // Built once, at the first call. The position is the mode number, so the order must follow
    // TransferMode: 6 gives the FTP text, and 8 gives an empty one.
    static const std::vector<std::string> texts = {
        Cp936(u8"同步传输—无线网络"), Cp936(u8"应答传输—无线网络"),   Cp936(u8"串口 DNC—无线网络"),
        Cp936(u8"编控A系统—无线网络"), Cp936(u8"编控B系统—无线网络"), Cp936(u8"编控C系统—无线网络"),
        Cp936(u8"网卡 FTP—以太标准网络"), Cp936(u8"本地串口—以太串口网络"),
    };
    return TextOf(texts, mode);
}

const std::string& CodeTypeText(int codeType) {
    // Indexed by the dialect number; 4, one past the last entry, gives an empty text.
    static const std::vector<std::string> texts = {"3B", "HF(3B)", "ISO(G)", "HF(G)"};
    return TextOf(texts, codeType);
}

const std::string& CutStrategyText(int strategy) {
    // Indexed by the strategy number, so 3 gives "Z1"; inserting an entry in the middle would
    // relabel the strategies after it.
    static const std::vector<std::string> texts = {Cp936(u8"默认"), Cp936(u8"低损"), Cp936(u8"高速"), "Z1",
                                                   Cp936(u8"Z2(小孔)")};
    return TextOf(texts, strategy);
}

CDeviceInfo::CDeviceInfo() {
    // Only the first cut gets starting values; entries 1 to 7 stay zero from their initialisers.
    // As interval is ratio times width, 6.5 x 20 gives 130 microseconds.
    m_cutParams[0].intervalRatio = 6.5f;
    m_cutParams[0].pulseWidth = 20;
    m_cutParams[0].powerAmp = 6;
    m_hfBlock = DefaultHfBlock();
    // A thousand times the 40.0 that m_fThickness starts with; keep that factor if either default
    // changes.
    m_taskTop.m_fThickness = 40000.0f;
    m_taskTop.m_nProfileSign = 0;
    // The bottom profile is drawn turned over.
    m_taskBottom.m_dAngleX = std::numbers::pi;
    m_taskBottom.m_dAngleY = 0.0;
    m_taskBottom.m_dAngleZ = 0.0;
}

// The element sets stop their workers and the log writes its closing line
// as the members go; the tile belongs to the main window.
CDeviceInfo::~CDeviceInfo() = default;

// Copies field by field, so a new setting travels only once it has a line here, and a field
// without one keeps the target's value. Put a setting that every device has above the mode test,
// and one that only controller modes have below it.
CDeviceInfo& CDeviceInfo::operator=(const CDeviceInfo& s) {
    if (this == &s) return *this;

    // Settings of every device.
    m_strHardwareId = s.m_strHardwareId;
    m_strName = s.m_strName;
    m_strLastDownload = s.m_strLastDownload;
    m_strLastStored = s.m_strLastStored;
    m_strLastUpload = s.m_strLastUpload;
    m_bDirectMark = s.m_bDirectMark;
    m_bStoreDone = s.m_bStoreDone;
    m_rcPanel = s.m_rcPanel;
    m_nAddress = s.m_nAddress;
    m_nTransferMode = s.m_nTransferMode;
    m_nCodeType = s.m_nCodeType;
    m_bHighLevelActive = s.m_bHighLevelActive;
    m_strPauseCode = s.m_strPauseCode;
    m_nStartResponseTimeout = s.m_nStartResponseTimeout;
    m_bSendOnActiveClock = s.m_bSendOnActiveClock;
    m_nStopCode = s.m_nStopCode;
    m_nSyncPulseWidth = s.m_nSyncPulseWidth;
    m_nSyncPulseInterval = s.m_nSyncPulseInterval;

    m_nComPort = s.m_nComPort;
    m_nBaudIndex = s.m_nBaudIndex;
    m_nParity = s.m_nParity;
    m_nDataBits = s.m_nDataBits;
    m_nStopBits = s.m_nStopBits;
    m_chEcho = s.m_chEcho;
    m_nFlowControl = s.m_nFlowControl;
    m_chXoff = s.m_chXoff;
    m_chXon = s.m_chXon;
    m_bInsertParityErrorChar = s.m_bInsertParityErrorChar;
    m_chParityError = s.m_chParityError;
    m_strProgramSuffix = s.m_strProgramSuffix;
    m_strSendStartTrigger = s.m_strSendStartTrigger;
    m_strSendEndTrigger = s.m_strSendEndTrigger;
    m_nLineEnding = s.m_nLineEnding;
    m_nHandshakeTimeout = s.m_nHandshakeTimeout;
    m_strProgramLeader = s.m_strProgramLeader;
    m_strProgramTrailer = s.m_strProgramTrailer;
    m_strSendDeleteLinesWith = s.m_strSendDeleteLinesWith;
    m_strSendDeleteChars = s.m_strSendDeleteChars;
    m_nResumeCharCount = s.m_nResumeCharCount;
    m_nLineDelay = s.m_nLineDelay;
    m_bSendDeleteNul = s.m_bSendDeleteNul;
    m_bSendDeleteSpaces = s.m_bSendDeleteSpaces;
    m_bWaitXonAfterLeader = s.m_bWaitXonAfterLeader;
    m_bWaitXonBeforeSend = s.m_bWaitXonBeforeSend;
    m_bTabsToSpaces = s.m_bTabsToSpaces;
    m_bNoRemoteRequestSend = s.m_bNoRemoteRequestSend;
    m_bDeleteComments = s.m_bDeleteComments;
    m_bRecvDeleteNonPrintable = s.m_bRecvDeleteNonPrintable;
    m_bRecvDeleteEmptyLines = s.m_bRecvDeleteEmptyLines;
    m_bRecvSendXon = s.m_bRecvSendXon;
    m_bRecvDefaultFolder = s.m_bRecvDefaultFolder;
    m_bRecvDeviceSubfolder = s.m_bRecvDeviceSubfolder;
    m_strRecvStartChars = s.m_strRecvStartChars;
    m_strRecvEndTrigger = s.m_strRecvEndTrigger;
    m_nRecvTimeout = s.m_nRecvTimeout;
    m_strRecvFolder = s.m_strRecvFolder;
    m_strRecvDeleteLinesWith = s.m_strRecvDeleteLinesWith;
    m_strRecvDeleteChars = s.m_strRecvDeleteChars;
    m_strRecvStartTrigger = s.m_strRecvStartTrigger;
    m_bNoAutoReceive = s.m_bNoAutoReceive;

    m_bUseDefaultFolder = s.m_bUseDefaultFolder;
    m_bFolderWithDeviceName = s.m_bFolderWithDeviceName;
    m_strSearchPath = s.m_strSearchPath;
    m_strSignalErrorReply = s.m_strSignalErrorReply;
    m_strNotFoundReply = s.m_strNotFoundReply;
    m_strReplaceFrom = s.m_strReplaceFrom;
    m_strReplaceTo = s.m_strReplaceTo;
    m_strDirectSendName = s.m_strDirectSendName;
    m_strStoreName = s.m_strStoreName;
    m_strListName = s.m_strListName;
    m_strProgramNameTrigger = s.m_strProgramNameTrigger;
    m_strEndLineTrigger = s.m_strEndLineTrigger;
    m_strStartLineTrigger = s.m_strStartLineTrigger;
    m_strSignalExample = s.m_strSignalExample;
    m_nDirectSendDelay = s.m_nDirectSendDelay;

    m_strHostIp = s.m_strHostIp;
    m_strDeviceIp = s.m_strDeviceIp;
    m_strFtpUser = s.m_strFtpUser;
    // Both password strings must travel together: if the waiting one were left out, an old one in
    // the target would still decide CheckFtpPassword.
    m_strFtpPassword = s.m_strFtpPassword;
    m_strFtpPasswordToProtect = s.m_strFtpPasswordToProtect;
    m_bFtpLoginAllowed = s.m_bFtpLoginAllowed;
    m_bFtpNcOnly = s.m_bFtpNcOnly;
    m_strFtpHome = s.m_strFtpHome;
    m_bFtpAllowDownload = s.m_bFtpAllowDownload;
    m_bFtpAllowUpload = s.m_bFtpAllowUpload;
    m_bFtpAllowRename = s.m_bFtpAllowRename;
    m_bFtpAllowDelete = s.m_bFtpAllowDelete;
    m_bFtpAllowMkdir = s.m_bFtpAllowMkdir;

    m_bSettingsSent = s.m_bSettingsSent;
    m_bOffline = s.m_bOffline;
    m_bSmallPanel = s.m_bSmallPanel;
    m_nControllerVersion = s.m_nControllerVersion;
    m_nControllerKind = s.m_nControllerKind;
    m_bLinkChecked = s.m_bLinkChecked;
    m_nEncryptLevel = s.m_nEncryptLevel;
    m_bDirectRunning = s.m_bDirectRunning;
    m_bAddressLost = s.m_bAddressLost;
    m_bDownloadDone = s.m_bDownloadDone;
    m_nHardwareIdLow = s.m_nHardwareIdLow;
    m_nHardwareIdHigh = s.m_nHardwareIdHigh;
    m_nReserved1 = s.m_nReserved1;
    m_bLogEnabled = s.m_bLogEnabled;
    // Copies the pointer alone, so both records then refer to the same tile.
    m_pPanel = s.m_pPanel;

    // Machine settings exist only for the programming-controller modes.
    if (!IsControllerMode(m_nTransferMode)) return *this;
    // Reached only for modes 3 to 5. The test reads the mode already taken from the source, so
    // copying an FTP device (6) onto a controller record leaves that record's old machine values
    // in place.
    m_nMachineWord1 = s.m_nMachineWord1;
    m_nMachineWord2 = s.m_nMachineWord2;
    m_nMachineWord3 = s.m_nMachineWord3;
    m_nIdleSpeedXY = s.m_nIdleSpeedXY;
    m_nMaxCutSpeed = s.m_nMaxCutSpeed;
    m_nMaxCentreSpeed = s.m_nMaxCentreSpeed;
    m_nAccelStartSpeed = s.m_nAccelStartSpeed;
    m_nRetreatDelay = s.m_nRetreatDelay;
    m_nMachineByte1 = s.m_nMachineByte1;
    m_nWirelessChannel = s.m_nWirelessChannel;
    m_bVoiceAlarm = s.m_bVoiceAlarm;
    m_nOptionBits = s.m_nOptionBits;
    m_nOptionBits2 = s.m_nOptionBits2;
    m_nMaxPulseWidth = s.m_nMaxPulseWidth;
    m_nMaxIntervalRatio = s.m_nMaxIntervalRatio;
    m_nMinIntervalRatio = s.m_nMinIntervalRatio;
    m_nMinPulseWidth = s.m_nMinPulseWidth;
    m_nTouchPulseWidth = s.m_nTouchPulseWidth;
    m_nTouchPulseInterval = s.m_nTouchPulseInterval;
    m_nTouchPower = s.m_nTouchPower;
    m_nTouchWireSpeed = s.m_nTouchWireSpeed;
    // Base, divisor and factor belong together, since the factor is (base - 27) x 5 / divisor: the
    // defaults 100 and 8 give 365 / 8 = 45.625. The factor is copied, not recomputed, so leaving
    // one of the three out would make them disagree.
    m_nCurrentBase = s.m_nCurrentBase;
    m_fCurrentDivisor = s.m_fCurrentDivisor;
    m_fCurrentFactor = s.m_fCurrentFactor;
    m_nRetreatAlarmDistance = s.m_nRetreatAlarmDistance;
    m_bVariableTaper = s.m_bVariableTaper;
    m_bSlopedTop = s.m_bSlopedTop;
    m_nStartDelay = s.m_nStartDelay;
    m_nStepLossAlarm = s.m_nStepLossAlarm;
    m_nClosedLoopMode = s.m_nClosedLoopMode;
    m_nEncoderResolution = s.m_nEncoderResolution;
    m_nHfWaveform = s.m_nHfWaveform;
    m_nAccelLevel = s.m_nAccelLevel;
    m_nIdleSpeedUV = s.m_nIdleSpeedUV;
    m_fFixedMove = s.m_fFixedMove;
    m_fTabBreakDistance = s.m_fTabBreakDistance;
    m_bPauseBeforeTabBreak = s.m_bPauseBeforeTabBreak;
    m_nArcSlowRadius = s.m_nArcSlowRadius;
    m_nArcSlowStrength = s.m_nArcSlowStrength;
    m_bClearOneCut = s.m_bClearOneCut;
    m_nTrimShortMaskCut = s.m_nTrimShortMaskCut;
    m_bHfSwitchMode = s.m_bHfSwitchMode;
    m_nHfSwitchBits = s.m_nHfSwitchBits;
    return *this;
}

// The hash is made before either string changes, so if it throws, the previous password stays in
// force.
void CDeviceInfo::SetFtpPassword(std::string_view clear) {
    m_strFtpPassword = ProtectFtpPassword(clear);
    // Without this, CheckFtpPassword would go on comparing with the older waiting password.
    m_strFtpPasswordToProtect.clear();
}

bool CDeviceInfo::CheckFtpPassword(std::string_view typed) const {
    // A waiting password is newer than the protected string, so it alone decides and the hash is
    // not consulted.
    if (!m_strFtpPasswordToProtect.empty()) return SameFtpPasswordText(m_strFtpPasswordToProtect, typed);
    // The namespace is needed because the member of the same name hides the free function.
    return sparvik::CheckFtpPassword(m_strFtpPassword, typed);
}

void CDeviceInfo::ProtectPendingFtpPassword() {
    // With nothing waiting, the protected string must stay as it is; going on would replace it
    // with the hash of an empty text.
    if (m_strFtpPasswordToProtect.empty()) return;
    // Without the memory to protect it the password is dropped rather than
    // written in the clear; it must then be entered again.
    try {
        m_strFtpPassword = ProtectFtpPassword(m_strFtpPasswordToProtect);
    } catch (const std::runtime_error&) {
        // Also removes any earlier protected password, so the old one does not come back into
        // force. Both strings end up empty and HasFtpPassword then returns false, the only sign a
        // caller gets of the failure.
        m_strFtpPassword.clear();
    }
    // Runs after success and after the caught failure alike, so a second call returns at once.
    m_strFtpPasswordToProtect.clear();
}

}  // namespace sparvik
