// The stored form of one device record inside the configuration file. The
// record has no version of its own: the file's version says which items a
// stored record holds. The items, their order and the version that brought
// or dropped each one are the table below; reading and writing walk it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "config/device_info.h"
#include "config/ftp_password.h"
#include "core/archive.h"

namespace sparvik {
namespace {

// Reads or writes the values handed to it, by the direction it was made
// for, so that one description of an item serves both.
class FieldIo {
public:
    explicit FieldIo(ArchiveWriter& w, bool emptyValues = false) : m_w(&w), m_emptyValues(emptyValues) {}
    FieldIo(ArchiveReader& r, int32_t tickShift) : m_r(&r), m_tickShift(tickShift) {}

    bool Loading() const { return m_r != nullptr; }
    int32_t TickShift() const { return m_tickShift; }
    ArchiveReader& Reader() { return *m_r; }
    ArchiveWriter& Writer() { return *m_w; }

    void Io(uint8_t& v) { m_r ? void(v = m_r->ReadU8()) : m_w->WriteU8(v); }
    void Io(int8_t& v) { m_r ? void(v = m_r->ReadI8()) : m_w->WriteI8(v); }
    void Io(uint16_t& v) { m_r ? void(v = m_r->ReadU16()) : m_w->WriteU16(v); }
    void Io(int32_t& v) { m_r ? void(v = m_r->ReadI32()) : m_w->WriteI32(v); }
    void Io(float& v) { m_r ? void(v = m_r->ReadF32()) : m_w->WriteF32(v); }
    void Io(double& v) { m_r ? void(v = m_r->ReadF64()) : m_w->WriteF64(v); }
    void Io(std::string& v) {
        if (m_r)
            v = m_r->ReadString();
        else if (m_emptyValues)
            m_w->WriteString(std::string());
        else
            m_w->WriteString(v);
    }
    void Io(CEntityData& set) {
        if (m_r) {
            set.Reset();  // reading appends
            set.SerializeData(*m_r);
            // The file keeps the lines, not their count: the trace's code
            // counter ("k/N") of a program read back counts them.
            // A body left in the file for later still knows how many.
            const size_t lines = set.m_pStoredBody ? set.m_pStoredBody->lines : set.m_arrLines.size();
            set.m_nLineCount = static_cast<int32_t>(std::min<size_t>(lines, INT32_MAX));
        } else {
            if (m_setCopies && !m_emptyValues) {
                set.SerializeHead(*m_w);
                SharedElementSets::Set& shared = m_setCopies->sets.emplace_back();
                shared.at = m_w->Size();
                // Not read yet: its stored bytes go out as they are.
                if (set.m_pStoredBody) {
                    shared.stored = set.m_pStoredBody;
                    return;
                }
                shared.elements = set.m_arrElements.Share();
                shared.lines = set.m_arrLines.Share();
                shared.text = set.m_strText.Share();
            } else if (m_emptyValues)
                CEntityData().SerializeData(*m_w);
            else
                set.SerializeData(*m_w);
        }
    }
    // Sizing: strings and element sets are written empty.
    bool EmptyValues() const { return m_emptyValues; }
    template <typename... T>
    void operator()(T&... v) {
        (Io(v), ...);
    }

private:
public:
    SharedElementSets* m_setCopies = nullptr;

private:
    ArchiveWriter* m_w = nullptr;
    ArchiveReader* m_r = nullptr;
    int32_t m_tickShift = 0;
    bool m_emptyValues = false;
};

void IoCutSteps(FieldIo& s, CDeviceInfo& d) {
    // Entries 0 to 6 only: the special pass is set up by the track dialogs
    // for each job.
    for (int i = 0; i < 7; ++i) {
        ProcessStepRecord::Bytes b = d.m_cutSteps[static_cast<size_t>(i)].ToBytes();
        if (s.Loading()) {
            s.Reader().ReadBytes(b.data(), b.size());
            d.m_cutSteps[static_cast<size_t>(i)] = ProcessStepRecord::FromBytes(b.data());
        } else {
            s.Writer().WriteBytes(b.data(), b.size());
        }
    }
}

void IoCutParams(FieldIo& s, CDeviceInfo& d) {
    for (CutParamEntry& e : d.m_cutParams) s(e.intervalRatio, e.pulseWidth, e.powerAmp, e.reserved[0], e.reserved[1]);
    for (uint8_t& b : d.m_cutParamsReserved) s(b);
}

void IoFtpAccount(FieldIo& s, CDeviceInfo& d) {
    s(d.m_strHostIp, d.m_strDeviceIp, d.m_strFtpUser);
    if (s.Loading()) {
        // Loading only sorts the stored text; a clear password of an earlier
        // file waits for the next save to be protected.
        std::string stored = s.Reader().ReadString();
        d.m_strFtpPassword.clear();
        d.m_strFtpPasswordToProtect.clear();
        if (IsProtectedFtpPassword(stored))
            d.m_strFtpPassword = std::move(stored);
        else if (IsClearFtpPasswordText(stored))
            d.m_strFtpPasswordToProtect = std::move(stored);
    } else {
        // Only the protected form is ever written; a value that is not one
        // (assigned around SetFtpPassword) is protected before it is written,
        // and never written in the clear.
        // (The configuration's save protects a pending clear password in
        // the record first, so that it is hashed once.)
        s.Writer().WriteString(d.m_strFtpPasswordToProtect.empty() ? AdoptStoredFtpPassword(d.m_strFtpPassword)
                                                                  : AdoptStoredFtpPassword(d.m_strFtpPasswordToProtect));
    }
}

constexpr uint32_t kAlways = 0;
constexpr uint32_t kStill = 0xFFFFFFFFu;

enum class Part : uint8_t { Every, Controller };

struct Item {
    int number;       // position in the stored order, for messages and tests
    uint32_t from;    // first version that holds the item
    uint32_t below;   // first version that no longer holds it
    Part part;        // the controller items follow only for modes 3 to 5
    void (*io)(FieldIo&, CDeviceInfo&);
};

using D = CDeviceInfo;
using S = FieldIo;

constexpr Item kItems[] = {
    {1, kAlways, 108, Part::Every, [](S& s, D& d) { s(d.m_strHardwareId); }},
    {2, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_strName); }},
    {3, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_strLastDownload); }},
    {4, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_strLastStored); }},
    {5, 206, kStill, Part::Every, [](S& s, D& d) { s(d.m_strLastUpload); }},
    {6, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_bDirectMark); }},
    {7, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_bStoreDone); }},
    {8, kAlways, kStill, Part::Every,
     [](S& s, D& d) { s(d.m_rcPanel.left, d.m_rcPanel.top, d.m_rcPanel.right, d.m_rcPanel.bottom); }},
    {9, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_nAddress); }},
    {10, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_nTransferMode); }},
    {11, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_nCodeType); }},
    {12, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_bHighLevelActive); }},
    {13, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_strPauseCode); }},
    {14, kAlways, 203, Part::Every, [](S& s, D& d) { s(d.m_nLegacyValue); }},
    {15, kAlways, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_nStopCode, d.m_nSyncPulseWidth, d.m_nSyncPulseInterval, d.m_nBaudIndex, d.m_nParity, d.m_nDataBits,
           d.m_nStopBits, d.m_chEcho, d.m_nFlowControl, d.m_chXon);
     }},
    {16, kAlways, 107, Part::Every,
     [](S& s, D&) {
         uint8_t skipped[3] = {};
         s(skipped[0], skipped[1], skipped[2]);
     }},
    {17, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_chXoff, d.m_nLineEnding); }},
    // Earlier files kept the time-out in one byte.
    {18, kAlways, 203, Part::Every,
     [](S& s, D& d) {
         uint8_t low = static_cast<uint8_t>(d.m_nStartResponseTimeout);
         s(low);
         d.m_nStartResponseTimeout = low;
     }},
    {18, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_nStartResponseTimeout); }},
    {19, kAlways, kStill, Part::Every, [](S& s, D& d) { s(d.m_bSettingsSent, d.m_bSmallPanel); }},
    {20, 104, kStill, Part::Every,
     [](S& s, D& d) { s(d.m_nControllerVersion, d.m_nControllerKind, d.m_bLinkChecked, d.m_nEncryptLevel); }},
    {21, 106, kStill, Part::Every, [](S& s, D& d) { s(d.m_bAddressLost); }},
    {22, 200, kStill, Part::Every, [](S& s, D& d) { s(d.m_bDownloadDone); }},
    {23, 108, kStill, Part::Every, [](S& s, D& d) { s(d.m_nHardwareIdLow, d.m_nHardwareIdHigh); }},
    {24, 205, kStill, Part::Every, [](S& s, D& d) { s(d.m_strSendStartTrigger, d.m_strSendEndTrigger); }},
    {25, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_bSendOnActiveClock, d.m_nReserved1); }},
    {26, 203, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_strProgramSuffix, d.m_strProgramLeader, d.m_strProgramTrailer, d.m_strSendDeleteLinesWith,
           d.m_strSendDeleteChars);
     }},
    {27, 203, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_nResumeCharCount, d.m_bSendDeleteNul, d.m_bSendDeleteSpaces, d.m_bWaitXonAfterLeader,
           d.m_bWaitXonBeforeSend);
     }},
    {28, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_nHandshakeTimeout); }},
    {29, 208, kStill, Part::Every, [](S& s, D& d) { s(d.m_nLineDelay, d.m_bInsertParityErrorChar, d.m_chParityError); }},
    {30, 203, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_bTabsToSpaces, d.m_bNoRemoteRequestSend, d.m_bDeleteComments, d.m_bRecvDeleteNonPrintable,
           d.m_bRecvDeleteEmptyLines, d.m_bRecvSendXon, d.m_bRecvDefaultFolder, d.m_bRecvDeviceSubfolder);
     }},
    {31, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_strRecvStartChars, d.m_strRecvEndTrigger); }},
    {32, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_nRecvTimeout); }},
    {33, 203, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_strRecvFolder, d.m_strRecvDeleteLinesWith, d.m_strRecvDeleteChars, d.m_strRecvStartTrigger);
     }},
    {34, 203, kStill, Part::Every,
     [](S& s, D& d) { s(d.m_bNoAutoReceive, d.m_bUseDefaultFolder, d.m_bFolderWithDeviceName); }},
    {35, 203, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_strSearchPath, d.m_strSignalErrorReply, d.m_strNotFoundReply, d.m_strReplaceFrom, d.m_strReplaceTo,
           d.m_strDirectSendName, d.m_strStoreName, d.m_strListName, d.m_strProgramNameTrigger,
           d.m_strEndLineTrigger, d.m_strStartLineTrigger, d.m_strSignalExample);
     }},
    {36, 203, kStill, Part::Every, [](S& s, D& d) { s(d.m_nDirectSendDelay); }},
    {37, 206, kStill, Part::Every, [](S& s, D& d) { s(d.m_bLogEnabled); }},
    {38, 206, kStill, Part::Every, IoFtpAccount},
    {39, 206, kStill, Part::Every, [](S& s, D& d) { s(d.m_bFtpLoginAllowed, d.m_bFtpNcOnly); }},
    {40, 206, kStill, Part::Every, [](S& s, D& d) { s(d.m_strFtpHome, d.m_strReserved); }},
    {41, 206, kStill, Part::Every,
     [](S& s, D& d) {
         s(d.m_bFtpAllowDownload, d.m_bFtpAllowUpload, d.m_bFtpAllowRename, d.m_bFtpAllowDelete, d.m_bFtpAllowMkdir,
           d.m_bFtpReserved);
     }},
    {42, 207, kStill, Part::Every, [](S& s, D& d) { s(d.m_nReserved3, d.m_nComPort); }},

    {43, 212, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_nTaskSegmentCount, d.m_nTaskSegment, d.m_nJobStartTick);
         // The tick count restarted with the program: shift the job's start
         // so its running time keeps counting.
         if (s.Loading())
             d.m_nJobStartTick = static_cast<int32_t>(static_cast<uint32_t>(d.m_nJobStartTick) -
                                                      static_cast<uint32_t>(s.TickShift()));
     }},
    {44, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nTaskValue); }},
    {45, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMachineBits, d.m_nHfState, d.m_nRunState); }},
    {46, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nPosX, d.m_nPosY, d.m_nPosU, d.m_nPosV); }},
    {47, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_bRunReverse); }},
    {48, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nTaskWord); }},
    {49, 212, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_taskTop.m_ptOrigin.x, d.m_taskTop.m_ptOrigin.y, d.m_taskBottom.m_ptOrigin.x,
           d.m_taskBottom.m_ptOrigin.y);
     }},
    {50, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_taskTop); }},
    {51, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_taskBottom); }},
    {52, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMachineWord1, d.m_nMachineWord2); }},
    {53, 212, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_nIdleSpeedXY, d.m_nMaxCutSpeed, d.m_nMaxCentreSpeed, d.m_nAccelStartSpeed); }},
    {54, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nRetreatDelay, d.m_nWirelessChannel); }},
    {55, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMachineWord3); }},
    {56, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMachineByte1); }},
    {57, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_bVoiceAlarm, d.m_bOwnProcessLib); }},
    {58, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_strProcessLibPath); }},
    {59, 212, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nOptionBits); }},
    {60, 213, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_fGuideDiameter, d.m_fGuideDistance, d.m_fGuideHeight, d.m_fMinArcRadius); }},
    {61, 213, kStill, Part::Controller, [](S& s, D& d) { s(d.m_taskTop.m_nHeaderValue6); }},
    {62, 215, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMachineWord4); }},
    {63, 216, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nMaterial, d.m_nCutCount, d.m_nThicknessGrade); }},
    {64, 216, kStill, Part::Controller, IoCutSteps},
    {65, 216, kStill, Part::Controller, IoCutParams},
    {66, 216, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nHfOption, d.m_nHfWaveform); }},
    {67, 216, kStill, Part::Controller, [](S& s, D& d) { s(d.m_fCurrentFactor); }},
    {68, 216, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_nWaveParamA, d.m_nWaveParamB, d.m_nWaveParamD, d.m_nGroupWaveWidth, d.m_nGroupWaveInterval);
     }},
    {69, 216, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_fThickness, d.m_fTaperAngle, d.m_fWireDiameter, d.m_fWireFactor); }},
    {70, 216, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_bPauseAfterTab, d.m_bPauseBeforeTab, d.m_bTabOneCut, d.m_bReserveTab, d.m_bNoOffset); }},
    {71, 216, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nCutKind); }},
    {72, 216, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_fOvercut, d.m_nTrackHeaderValue, d.m_fTabLength, d.m_fSizeAdjust); }},
    {73, 216, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nReserved2); }},
    {74, 216, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_bPauseBeforeCut, d.m_bPauseAfterFirstCut, d.m_bPauseAtClose, d.m_bManualFinish, d.m_fManualFinish,
           d.m_nAutoProgramMode, d.m_bReverse, d.m_bReturn, d.m_bRememberSize, d.m_fEfficiencyHeight);
     }},
    {75, 217, kStill, Part::Controller,
     [](S& s, D& d) {
         if (s.Loading())
             s.Reader().ReadBytes(d.m_hfBlock.data(), d.m_hfBlock.size());
         else
             s.Writer().WriteBytes(d.m_hfBlock.data(), d.m_hfBlock.size());
     }},
    {76, 218, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nTrackingCorrection); }},
    {77, 220, kStill, Part::Controller, [](S& s, D& d) { s(d.m_bTopDrawingSize, d.m_bReturnLine, d.m_fReturnLine); }},
    {78, 220, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_nMaxPulseWidth, d.m_nMaxIntervalRatio, d.m_nMinIntervalRatio, d.m_nMinPulseWidth,
           d.m_nTouchPulseWidth);
     }},
    {79, 220, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nTouchPulseInterval); }},
    {80, 220, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nTouchPower, d.m_nTouchWireSpeed, d.m_nCurrentBase); }},
    {81, 220, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_fCurrentDivisor);
         // The factor follows from its base and divisor; the stored factor
         // of item 67 only counts in files that have neither.
         if (s.Loading())
             d.m_fCurrentFactor = CurrentFactorOf(d.m_nCurrentBase, d.m_fCurrentDivisor);
     }},
    {82, 222, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nAccelLevel); }},
    {83, 223, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nOffsetCorrection); }},
    {84, 224, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nRetreatAlarmDistance); }},
    {85, 225, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nStartDelay); }},
    {86, 226, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nCutStrategy); }},
    {87, 227, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nOffsetMode, d.m_dThreadHoleDiameter); }},
    {88, 228, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nWaveParamC); }},
    {89, 229, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nOptionBits2); }},
    {90, 230, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_nStepLossAlarm, d.m_nClosedLoopMode, d.m_nEncoderResolution); }},
    {91, 232, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nIdleSpeedUV); }},
    {92, 233, kStill, Part::Controller, [](S& s, D& d) { s(d.m_fFixedMove); }},
    {93, 235, kStill, Part::Controller, [](S& s, D& d) { s(d.m_fTabBreakDistance, d.m_bPauseBeforeTabBreak); }},
    {94, 237, kStill, Part::Controller,
     [](S& s, D& d) { s(d.m_nArcSlowStrength, d.m_nArcSlowRadius, d.m_bClearOneCut); }},
    {95, 238, kStill, Part::Controller, [](S& s, D& d) { s(d.m_fLeadSeam, d.m_nTaskWord2, d.m_bLeadSeam); }},
    {96, 239, kStill, Part::Controller, [](S& s, D& d) { s(d.m_fHoleLeadAngle, d.m_nTrimShortMaskCut); }},
    {97, 240, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_fTrackValues[0], d.m_fTrackValues[1], d.m_fTrackValues[2], d.m_fTrackValues[3], d.m_bChiplessCut);
     }},
    {98, 241, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nJobSeconds); }},
    {99, 242, kStill, Part::Controller, [](S& s, D& d) { s(d.m_bHfSwitchMode, d.m_nHfSwitchBits); }},
    {100, 243, kStill, Part::Controller,
     [](S& s, D& d) {
         s(d.m_nControllerValues[0], d.m_nControllerValues[1], d.m_nControllerValues[2], d.m_nControllerValues[3]);
     }},
    {101, 244, kStill, Part::Controller, [](S& s, D& d) { s(d.m_nZGuideDistance); }},
};

bool Present(const Item& item, uint32_t version, const CDeviceInfo& d) {
    if (version < item.from || version >= item.below) return false;
    return item.part == Part::Every || IsControllerMode(d.m_nTransferMode);
}

void Walk(FieldIo& io, CDeviceInfo& d, uint32_t version) {
    for (const Item& item : kItems)
        if (Present(item, version, d)) item.io(io, d);
}

}  // namespace

void CDeviceInfo::Serialize(ArchiveWriter& ar, SharedElementSets* setCopies) const {
    // Walking the table needs a mutable record; writing changes nothing.
    FieldIo io(ar);
    io.m_setCopies = setCopies;
    Walk(io, const_cast<CDeviceInfo&>(*this), kDeviceArchiveNewest);
}

size_t CDeviceInfo::MinStoredSize(uint32_t version) {
    static const auto sizes = [] {
        std::array<size_t, kDeviceArchiveNewest - kDeviceArchiveOldest + 1> out{};
        CDeviceInfo blank;
        blank.m_nTransferMode = kTransferSyncParallel;  // no controller block
        for (uint32_t v = kDeviceArchiveOldest; v <= kDeviceArchiveNewest; ++v) {
            ArchiveWriter w;
            FieldIo io(w, true);
            Walk(io, blank, v);
            out[v - kDeviceArchiveOldest] = w.Size();
        }
        return out;
    }();
    if (version < kDeviceArchiveOldest || version > kDeviceArchiveNewest) return 1;
    return sizes[version - kDeviceArchiveOldest];
}

void CDeviceInfo::Serialize(ArchiveReader& ar, uint32_t version, int32_t tickShift) {
    if (version < kDeviceArchiveOldest || version > kDeviceArchiveNewest)
        throw ArchiveError("device record of an unknown configuration version");
    FieldIo io(ar, tickShift);
    Walk(io, *this, version);
    CheckStoredMachineValues(*this);
    // Files of 216 to 219 hold the current factor alone; from 220 on the
    // factor is derived from base and divisor when read. The divisor is set
    // so that it gives the stored factor, or the factor would change at the
    // second start after an upgrade (12.5 read, 45.625 after the next save).
    if (version >= 216 && version < 220 && IsControllerMode(m_nTransferMode)) {
        const float stored = m_fCurrentFactor;
        if (!KeepStoredCurrentFactor(*this)) {
            m_bCurrentFactorReplaced = true;
            m_fReplacedCurrentFactor = stored;
        }
    }
}

namespace {

// A divisor that gives the factor exactly with this base, or nothing.
std::optional<float> DivisorFor(uint8_t base, float factor) {
    const float top = static_cast<float>((static_cast<int>(base) - 27) * 5);
    const float divisor = top / factor;
    if (!std::isfinite(divisor) || !(divisor > 0.0f)) return std::nullopt;
    // The quotient that rounds back to the factor lies within a few units
    // of the last place of the first guess, on one side or the other.
    for (const bool up : {true, false}) {
        float best = divisor;
        for (int step = 0; step < 8 && CurrentFactorOf(base, best) != factor; ++step)
            best = std::nextafter(best, (CurrentFactorOf(base, best) > factor) == up ? INFINITY : 0.0f);
        if (CurrentFactorOf(base, best) == factor) return best;
    }
    return std::nullopt;
}

}  // namespace

bool KeepStoredCurrentFactor(CDeviceInfo& d) {
    const float factor = d.m_fCurrentFactor;
    if (std::isfinite(factor) && factor > 0.0f) {
        if (CurrentFactorOf(d.m_nCurrentBase, d.m_fCurrentDivisor) == factor) return true;
        // The record's own base first; a factor too small for its divisor
        // (below about 1e-36 with the default base) takes the smallest base
        // above 27, and so on up.
        if (d.m_nCurrentBase > 27)
            if (const auto divisor = DivisorFor(d.m_nCurrentBase, factor)) {
                d.m_fCurrentDivisor = *divisor;
                return true;
            }
        for (int base = 28; base <= 255; ++base)
            if (const auto divisor = DivisorFor(static_cast<uint8_t>(base), factor)) {
                d.m_nCurrentBase = static_cast<uint8_t>(base);
                d.m_fCurrentDivisor = *divisor;
                return true;
            }
    }
    // Not a factor (NaN, infinite, zero or negative), or one so small that no
    // base and divisor give it: the defaults.
    d.m_nCurrentBase = kDefaultCurrentBase;
    d.m_fCurrentDivisor = kDefaultCurrentDivisor;
    d.m_fCurrentFactor = CurrentFactorOf(kDefaultCurrentBase, kDefaultCurrentDivisor);
    return false;
}

}  // namespace sparvik
