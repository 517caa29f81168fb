/*
 * Checks the start state of a CDeviceInfo, the texts looked up for its mode and code numbers, the
 * decoding of a reported segment, and what assigning one record to another carries over. The
 * assignment checks are table driven: CopyRows pairs each listed field with a Copied rule, a way
 * to change it and a way to compare it, and ExpectCopied runs that table for one transfer mode.
 * The mode matters because one group of fields travels only when IsControllerMode accepts it. The
 * log test uses a real file in a temporary folder and a fixed clock, so its contents can be
 * compared as a whole.
 */
#include "config/device_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numbers>

#include "config/log_file.h"
#include "config/tests/test_support.h"
#include "platform/codepage.h"

namespace sparvik {
namespace {

TEST(DeviceRecord, NewRecordDefaults) {
    const CDeviceInfo d;
    EXPECT_EQ(d.m_nAddress, 255);
    EXPECT_EQ(d.m_nTransferMode, 1);
    // The expected text is a UTF-8 literal passed through Cp936, so the comparison is made on
    // converted bytes and does not depend on how the compiler encodes ordinary string literals.
    EXPECT_EQ(TransferModeText(d.m_nTransferMode), Cp936(u8"应答传输—无线网络"));
    EXPECT_EQ(d.m_nCodeType, 0);
    EXPECT_EQ(CodeTypeText(d.m_nCodeType), "3B");
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // without them the commas inside DeviceRect would split the macro call into too many
    // arguments.
    EXPECT_EQ(d.m_rcPanel, (DeviceRect{265, 160, 350, 204}));
    EXPECT_EQ(d.m_strDirectSendName, "O9998");
    EXPECT_EQ(d.m_strStoreName, "O9999");
    EXPECT_EQ(d.m_strListName, "O9997");
    EXPECT_EQ(d.m_strProgramNameTrigger, "W5555");
    // The sample repeats other defaults: O9998 is m_strDirectSendName, W5555 is
    // m_strProgramNameTrigger, and P666 starts with the letter in m_strReplaceFrom. Changing one
    // of those defaults leaves the sample out of step unless it is changed too.
    EXPECT_EQ(d.m_strSignalExample, "%\r\nO9998\r\nW5555 P666\r\nM30\r\n%");
    EXPECT_EQ(d.m_strReplaceFrom, "P");
    EXPECT_EQ(d.m_strReplaceTo, "O");
    EXPECT_EQ(d.m_strPauseCode, "15");
    EXPECT_EQ(d.m_bOffline, 1);
    EXPECT_EQ(d.m_nRunIndex, -1);
    EXPECT_EQ(d.m_chParityError, '#');
    EXPECT_FALSE(d.HasFtpPassword());
    EXPECT_EQ(d.m_pPanel, nullptr);
    EXPECT_EQ(d.m_pProcessLib, nullptr);
    // The factor its own base and divisor give, as reading recomputes it.
    EXPECT_EQ(d.m_fCurrentFactor, 45.625f);
    EXPECT_EQ(d.m_nCurrentBase, 100);
    EXPECT_EQ(d.m_fCurrentDivisor, 8.0f);
    // EXPECT_EQ compares floats exactly. That works here because both sides round the same way to
    // float; writing 0.18 without the suffix would compare against a double and fail.
    EXPECT_EQ(d.m_fWireDiameter, 0.18f);
    EXPECT_EQ(d.m_fTrackValues, (std::array<float, 4>{0.03f, 0.5f, 0.09f, 1.0f}));
    EXPECT_EQ(d.m_nTaskWord, 65535);
    EXPECT_EQ(d.m_nTaskWord2, 65535);
    // The task sets: the top carries the default thickness, the bottom is
    // drawn turned over.
    EXPECT_EQ(d.m_taskTop.m_fThickness, 40000.0f);
    EXPECT_EQ(d.m_taskTop.m_nProfileSign, 0);
    EXPECT_EQ(d.m_taskBottom.m_dAngleX, std::numbers::pi);
    EXPECT_EQ(d.m_taskBottom.m_dAngleY, 0.0);
    EXPECT_EQ(d.m_workTop.m_fThickness, 0.0f);
    EXPECT_TRUE(d.m_taskTop.m_arrElements.empty());
}

// Compares whole blocks and not just the interesting positions, so a stray default in a byte that
// is meant to stay zero fails the test as well.
TEST(DeviceRecord, NewRecordParameterBlocks) {
    const CDeviceInfo d;
    // The braces zero all 128 bytes, so the assignments below list just the positions that start
    // out non-zero.
    std::array<uint8_t, 128> hf{};
    hf[59] = 1;
    hf[61] = 2;
    // The four bytes are a little-endian IEEE float: 00 00 C0 40 reads as 0x40C00000, whose
    // exponent gives 4 and whose mantissa gives 1.5, hence 6.0.
    hf[64] = 0x00, hf[65] = 0x00, hf[66] = 0xC0, hf[67] = 0x40;  // 6.0f
    hf[68] = 40;
    hf[69] = 3;
    hf[73] = '#';
    hf[76] = 1;
    hf[77] = 40;
    // Low byte first again: 0xF0 + 0x00 * 256 = 240. The high byte is already zero and is written
    // out to show that the value takes two bytes.
    hf[78] = 0xF0, hf[79] = 0x00;  // 240
    hf[82] = 3;
    EXPECT_EQ(d.m_hfBlock, hf);

    EXPECT_EQ(d.m_cutParams[0], (CutParamEntry{6.5f, 20, 6, {0, 0}}));
    // Starts at 1 because entry 0 is the one step with preset values, checked just above. The
    // index is streamed so that a failure names the entry.
    for (int i = 1; i < kCutStepCount; ++i) EXPECT_EQ(d.m_cutParams[i], CutParamEntry{}) << i;
    EXPECT_EQ(d.m_cutParamsReserved, (std::array<uint8_t, 34>{}));
    for (const ProcessStepRecord& s : d.m_cutSteps) EXPECT_EQ(s, ProcessStepRecord{});
}

TEST(DeviceRecord, TextTables) {
    // The position in this array is the mode number, so the order has to match the numbers kept in
    // m_nTransferMode. Inserting a text in the middle would shift the meaning of the modes after
    // it.
    const char8_t* modes[] = {u8"同步传输—无线网络",  u8"应答传输—无线网络",    u8"串口 DNC—无线网络",
                              u8"编控A系统—无线网络", u8"编控B系统—无线网络",   u8"编控C系统—无线网络",
                              u8"网卡 FTP—以太标准网络", u8"本地串口—以太串口网络"};
    for (int i = 0; i < kTransferModeCount; ++i) EXPECT_EQ(TransferModeText(i), Cp936(modes[i])) << i;
    // Both ends of the range are tried: 8 is one past the last text and -1 lies before the first.
    // An unknown number has to give an empty string and must not index outside the table.
    EXPECT_EQ(TransferModeText(8), "");
    EXPECT_EQ(TransferModeText(-1), "");
    EXPECT_EQ(CodeTypeText(3), "HF(G)");
    EXPECT_EQ(CodeTypeText(4), "");
    EXPECT_EQ(CutStrategyText(4), Cp936(u8"Z2(小孔)"));
    // Exactly 3, 4 and 5 count as controller modes. The copy tests below depend on this range,
    // since ExpectCopied asks the same function which rule applies.
    for (int m = 0; m < 8; ++m) EXPECT_EQ(IsControllerMode(m), m >= 3 && m <= 5) << m;
}

TEST(DeviceRecord, ReportedSegmentBytes) {
    // The 14 bytes split into 4 + 4 + 3 + 1 + 1 + 1, low byte first. 39 30 00 00 is 0x3039 =
    // 12345, four FF bytes are -1 in two's complement, and 01 02 03 is the three-byte value
    // 0x030201. The last three bytes are taken over singly as 1, 10 and 0xD5.
    const uint8_t bytes[14] = {0x39, 0x30, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 1, 10, 0xD5};
    const DeviceSegment s = DeviceSegment::FromBytes(bytes);
    EXPECT_EQ(s, (DeviceSegment{12345, -1, 0x030201, 1, 10, 0xD5}));
}

TEST(DeviceRecord, DestroyingTheRecordEndsItsLog) {
    test::TempHome home;
    // The clock stays fixed for the whole test, so the start and stop lines carry the same time
    // stamp and the expected text can be written down in advance.
    test::FakeWallClock clock({2026, 12, 15, 8, 5, 9});
    // Declared outside the block because the path is still needed after the record, and the log it
    // holds, are gone.
    std::filesystem::path file;
    {
        auto device = std::make_unique<CDeviceInfo>();
        device->m_log = std::make_shared<CLogFile>();
        device->m_log->Open((home.path() / "dev.txt").string(), 0);
        // An ASSERT, since the rest of the test has no meaning if the log could not be opened.
        ASSERT_TRUE(device->m_log->IsOpen());
        // Takes the path from the log itself instead of assuming that it equals the name passed to
        // Open.
        file = device->m_log->Path();
        {
            CDeviceInfo dialogCopy;  // the device dialog's working copy
            // Written as an assignment and not as an initialisation, because initialising would
            // call the copy constructor and bypass the operator under test. The copy is destroyed
            // at the closing brace, while the original still has its log open.
            dialogCopy = *device;
        }
        // Destroying the working copy must not end the original's log. The pointer itself is
        // covered by the m_log row in CopyRows, whose rule is Never.
        EXPECT_TRUE(device->m_log->IsOpen()) << "the copy never held the log";
    }
    // Day, month and year come in that order, and single digits are padded with a zero: 8, 5, 9
    // becomes 08:05:09.
    const std::string stamp = "15/12/2026 08:05:09 ";
    // The file is read after the outer block has ended, because the closing line is written only
    // when the record is destroyed. Comparing the full contents also shows that the copy added no
    // line of its own.
    EXPECT_EQ(test::ReadAll(file),
              stamp + Cp936(u8"*** 开始记录 ***") + "\r\n" + stamp + Cp936(u8"*** 停止记录 ***") + "\r\n");
}

// ---- copy rule -----------------------------------------------------------

enum class Copied { Always, ControllerModes, Never };

// One line of the copy table. The two functions hide the field's type, so strings, numbers, arrays
// and pointers fit in the same vector. change must set a value that differs from the default, and
// same must look at nothing but its own field.
struct FieldRow {
    const char* name;
    Copied rule;
    std::function<void(CDeviceInfo&)> change;
    std::function<bool(const CDeviceInfo&, const CDeviceInfo&)> same;
};

// T is deduced from the member pointer and V from the value, so a row can give a string literal or
// a plain int and the cast converts it to the field's type. Member pointer and value are captured
// by copy, because the lambdas outlive this call.
template <typename T, typename V>
FieldRow Row(const char* name, Copied rule, T CDeviceInfo::*m, V value) {
    return {name, rule, [m, value](CDeviceInfo& d) { d.*m = static_cast<T>(value); },
            [m](const CDeviceInfo& a, const CDeviceInfo& b) { return a.*m == b.*m; }};
}

// Builds the row for a whole CEntityData member. It changes the file name and the list of lines
// and compares those two parts, and the rule is fixed to Never because no drawing set travels with
// an assignment.
FieldRow SetRow(const char* name, CEntityData CDeviceInfo::*m) {
    return {name, Copied::Never,
            [m](CDeviceInfo& d) {
                (d.*m).m_strFileName = "T.3B";
                (d.*m).m_arrLines.push_back("B1B2B3GXL1");
            },
            [m](const CDeviceInfo& a, const CDeviceInfo& b) {
                return (a.*m).m_strFileName == (b.*m).m_strFileName && (a.*m).m_arrLines == (b.*m).m_arrLines;
            }};
}

// Every field with the rule that carries it; the transfer mode itself is set
// by each test.
std::vector<FieldRow> CopyRows() {
    using D = CDeviceInfo;
    const auto A = Copied::Always, C = Copied::ControllerModes, N = Copied::Never;
    // Its address serves as a recognisable non-null pointer for the panel, process library and log
    // rows, which compare the address without reading through it. It is static so the address
    // stays valid after the function returns, and for the same reason the log row gives its
    // shared_ptr a deleter that does nothing.
    static int tile;
    // A new field needs its own row here, with a value unlike its default. That is why flags that
    // start at 1, such as m_bOffline, are set to 0, and why blank arrays serve for m_cutParams,
    // m_hfBlock and m_fTrackValues, whose defaults are not blank. The m_queue row is written out
    // by hand because it compares just the number of entries.
    return {
        Row("m_pPanel", A, &D::m_pPanel, reinterpret_cast<CDevicePanel*>(&tile)),
        Row("m_strHardwareId", A, &D::m_strHardwareId, "HW"),
        Row("m_nHardwareIdLow", A, &D::m_nHardwareIdLow, 5),
        Row("m_nHardwareIdHigh", A, &D::m_nHardwareIdHigh, 6),
        Row("m_strName", A, &D::m_strName, "dev"),
        Row("m_nAddress", A, &D::m_nAddress, 9),
        Row("m_rcPanel", A, &D::m_rcPanel, DeviceRect{1, 2, 3, 4}),
        Row("m_bDownloadDone", A, &D::m_bDownloadDone, 1),
        Row("m_strLastDownload", A, &D::m_strLastDownload, "a"),
        Row("m_strLastStored", A, &D::m_strLastStored, "b"),
        Row("m_strLastUpload", A, &D::m_strLastUpload, "c"),
        Row("m_bDirectMark", A, &D::m_bDirectMark, 1),
        Row("m_bStoreDone", A, &D::m_bStoreDone, 1),
        Row("m_nCodeType", A, &D::m_nCodeType, 2),
        Row("m_bHighLevelActive", A, &D::m_bHighLevelActive, 1),
        Row("m_strPauseCode", A, &D::m_strPauseCode, "0D"),
        Row("m_bSettingsSent", A, &D::m_bSettingsSent, 1),
        Row("m_bOffline", A, &D::m_bOffline, 0),
        Row("m_bSmallPanel", A, &D::m_bSmallPanel, 1),
        Row("m_nControllerVersion", A, &D::m_nControllerVersion, 81),
        Row("m_nControllerKind", A, &D::m_nControllerKind, 7),
        Row("m_bLinkChecked", A, &D::m_bLinkChecked, 0),
        Row("m_bDirectRunning", A, &D::m_bDirectRunning, 1),
        Row("m_nEncryptLevel", A, &D::m_nEncryptLevel, 3),
        Row("m_bAddressLost", A, &D::m_bAddressLost, 1),
        Row("m_nReserved1", A, &D::m_nReserved1, 44),
        Row("m_bSendOnActiveClock", A, &D::m_bSendOnActiveClock, 1),
        Row("m_nStopCode", A, &D::m_nStopCode, 3),
        Row("m_nSyncPulseWidth", A, &D::m_nSyncPulseWidth, 4),
        Row("m_nSyncPulseInterval", A, &D::m_nSyncPulseInterval, 5),
        Row("m_nComPort", A, &D::m_nComPort, 12),
        Row("m_nBaudIndex", A, &D::m_nBaudIndex, 3),
        Row("m_nParity", A, &D::m_nParity, 0),
        Row("m_nDataBits", A, &D::m_nDataBits, 8),
        Row("m_nStopBits", A, &D::m_nStopBits, 1),
        Row("m_chEcho", A, &D::m_chEcho, 'E'),
        Row("m_nFlowControl", A, &D::m_nFlowControl, 2),
        Row("m_chXoff", A, &D::m_chXoff, 0x23),
        Row("m_chXon", A, &D::m_chXon, 0x21),
        Row("m_bInsertParityErrorChar", A, &D::m_bInsertParityErrorChar, 1),
        Row("m_chParityError", A, &D::m_chParityError, '?'),
        Row("m_strProgramSuffix", A, &D::m_strProgramSuffix, ".NC"),
        Row("m_strSendStartTrigger", A, &D::m_strSendStartTrigger, "s"),
        Row("m_strSendEndTrigger", A, &D::m_strSendEndTrigger, "e"),
        Row("m_nLineEnding", A, &D::m_nLineEnding, 3),
        Row("m_nHandshakeTimeout", A, &D::m_nHandshakeTimeout, 31),
        Row("m_nStartResponseTimeout", A, &D::m_nStartResponseTimeout, 121),
        Row("m_strProgramLeader", A, &D::m_strProgramLeader, "%"),
        Row("m_strProgramTrailer", A, &D::m_strProgramTrailer, "%%"),
        Row("m_strSendDeleteLinesWith", A, &D::m_strSendDeleteLinesWith, "("),
        Row("m_strSendDeleteChars", A, &D::m_strSendDeleteChars, " "),
        Row("m_nResumeCharCount", A, &D::m_nResumeCharCount, 2),
        Row("m_nLineDelay", A, &D::m_nLineDelay, 2),
        Row("m_bSendDeleteNul", A, &D::m_bSendDeleteNul, 0),
        Row("m_bSendDeleteSpaces", A, &D::m_bSendDeleteSpaces, 1),
        Row("m_bWaitXonAfterLeader", A, &D::m_bWaitXonAfterLeader, 1),
        Row("m_bWaitXonBeforeSend", A, &D::m_bWaitXonBeforeSend, 1),
        Row("m_bTabsToSpaces", A, &D::m_bTabsToSpaces, 1),
        Row("m_bNoRemoteRequestSend", A, &D::m_bNoRemoteRequestSend, 1),
        Row("m_bDeleteComments", A, &D::m_bDeleteComments, 1),
        Row("m_bRecvDeleteNonPrintable", A, &D::m_bRecvDeleteNonPrintable, 0),
        Row("m_bRecvDeleteEmptyLines", A, &D::m_bRecvDeleteEmptyLines, 1),
        Row("m_bRecvSendXon", A, &D::m_bRecvSendXon, 1),
        Row("m_bRecvDefaultFolder", A, &D::m_bRecvDefaultFolder, 0),
        Row("m_bRecvDeviceSubfolder", A, &D::m_bRecvDeviceSubfolder, 1),
        Row("m_strRecvStartChars", A, &D::m_strRecvStartChars, "x"),
        Row("m_strRecvEndTrigger", A, &D::m_strRecvEndTrigger, "y"),
        Row("m_nRecvTimeout", A, &D::m_nRecvTimeout, 6),
        Row("m_strRecvFolder", A, &D::m_strRecvFolder, "f"),
        Row("m_strRecvDeleteLinesWith", A, &D::m_strRecvDeleteLinesWith, ";"),
        Row("m_strRecvDeleteChars", A, &D::m_strRecvDeleteChars, "#"),
        Row("m_strRecvStartTrigger", A, &D::m_strRecvStartTrigger, "%"),
        Row("m_bNoAutoReceive", A, &D::m_bNoAutoReceive, 1),
        Row("m_bUseDefaultFolder", A, &D::m_bUseDefaultFolder, 0),
        Row("m_bFolderWithDeviceName", A, &D::m_bFolderWithDeviceName, 1),
        Row("m_strSearchPath", A, &D::m_strSearchPath, "p"),
        Row("m_strSignalErrorReply", A, &D::m_strSignalErrorReply, "E"),
        Row("m_strNotFoundReply", A, &D::m_strNotFoundReply, "N"),
        Row("m_strReplaceFrom", A, &D::m_strReplaceFrom, "Q"),
        Row("m_strReplaceTo", A, &D::m_strReplaceTo, "R"),
        Row("m_strDirectSendName", A, &D::m_strDirectSendName, "O1"),
        Row("m_strStoreName", A, &D::m_strStoreName, "O2"),
        Row("m_strListName", A, &D::m_strListName, "O3"),
        Row("m_strProgramNameTrigger", A, &D::m_strProgramNameTrigger, "W1"),
        Row("m_strEndLineTrigger", A, &D::m_strEndLineTrigger, "M2"),
        Row("m_strStartLineTrigger", A, &D::m_strStartLineTrigger, "G9"),
        Row("m_strSignalExample", A, &D::m_strSignalExample, "%"),
        Row("m_nDirectSendDelay", A, &D::m_nDirectSendDelay, 11),
        Row("m_strHostIp", A, &D::m_strHostIp, "10.0.0.1"),
        Row("m_strDeviceIp", A, &D::m_strDeviceIp, "10.0.0.2"),
        Row("m_strFtpUser", A, &D::m_strFtpUser, "u"),
        Row("m_strFtpPassword", A, &D::m_strFtpPassword, "$argon2id$stand-in"),
        Row("m_bFtpLoginAllowed", A, &D::m_bFtpLoginAllowed, 0),
        Row("m_bFtpNcOnly", A, &D::m_bFtpNcOnly, 0),
        Row("m_strFtpHome", A, &D::m_strFtpHome, "/h"),
        Row("m_bFtpAllowDownload", A, &D::m_bFtpAllowDownload, 0),
        Row("m_bFtpAllowUpload", A, &D::m_bFtpAllowUpload, 0),
        Row("m_bFtpAllowRename", A, &D::m_bFtpAllowRename, 1),
        Row("m_bFtpAllowDelete", A, &D::m_bFtpAllowDelete, 1),
        Row("m_bFtpAllowMkdir", A, &D::m_bFtpAllowMkdir, 0),
        Row("m_bLogEnabled", A, &D::m_bLogEnabled, 1),

        Row("m_nMachineWord1", C, &D::m_nMachineWord1, 1),
        Row("m_nMachineWord2", C, &D::m_nMachineWord2, 2),
        Row("m_nMachineWord3", C, &D::m_nMachineWord3, 3),
        Row("m_nIdleSpeedXY", C, &D::m_nIdleSpeedXY, 851),
        Row("m_nMaxCutSpeed", C, &D::m_nMaxCutSpeed, 501),
        Row("m_nMaxCentreSpeed", C, &D::m_nMaxCentreSpeed, 502),
        Row("m_nAccelStartSpeed", C, &D::m_nAccelStartSpeed, 301),
        Row("m_nRetreatDelay", C, &D::m_nRetreatDelay, 70),
        Row("m_nMachineByte1", C, &D::m_nMachineByte1, 11),
        Row("m_nWirelessChannel", C, &D::m_nWirelessChannel, 12),
        Row("m_bVoiceAlarm", C, &D::m_bVoiceAlarm, 0),
        Row("m_nOptionBits", C, &D::m_nOptionBits, 0x40),
        Row("m_nOptionBits2", C, &D::m_nOptionBits2, 0x20),
        Row("m_nMaxPulseWidth", C, &D::m_nMaxPulseWidth, 100),
        Row("m_nMaxIntervalRatio", C, &D::m_nMaxIntervalRatio, 101),
        Row("m_nMinIntervalRatio", C, &D::m_nMinIntervalRatio, 21),
        Row("m_nMinPulseWidth", C, &D::m_nMinPulseWidth, 2),
        Row("m_nTouchPulseWidth", C, &D::m_nTouchPulseWidth, 21),
        Row("m_nTouchPulseInterval", C, &D::m_nTouchPulseInterval, 301),
        Row("m_nTouchPower", C, &D::m_nTouchPower, 4),
        Row("m_nTouchWireSpeed", C, &D::m_nTouchWireSpeed, 5),
        Row("m_nCurrentBase", C, &D::m_nCurrentBase, 90),
        Row("m_fCurrentDivisor", C, &D::m_fCurrentDivisor, 7.0f),
        Row("m_fCurrentFactor", C, &D::m_fCurrentFactor, 40.0f),
        Row("m_nRetreatAlarmDistance", C, &D::m_nRetreatAlarmDistance, 600),
        Row("m_bVariableTaper", C, &D::m_bVariableTaper, 1),
        Row("m_bSlopedTop", C, &D::m_bSlopedTop, 1),
        Row("m_nStartDelay", C, &D::m_nStartDelay, 9),
        Row("m_nStepLossAlarm", C, &D::m_nStepLossAlarm, 51),
        Row("m_nClosedLoopMode", C, &D::m_nClosedLoopMode, 5),
        Row("m_nEncoderResolution", C, &D::m_nEncoderResolution, 5),
        Row("m_nHfWaveform", C, &D::m_nHfWaveform, 0x12),
        Row("m_nAccelLevel", C, &D::m_nAccelLevel, 8),
        Row("m_nIdleSpeedUV", C, &D::m_nIdleSpeedUV, 299),
        Row("m_fFixedMove", C, &D::m_fFixedMove, 10.0f),
        Row("m_fTabBreakDistance", C, &D::m_fTabBreakDistance, 0.5f),
        Row("m_bPauseBeforeTabBreak", C, &D::m_bPauseBeforeTabBreak, 1),
        Row("m_nArcSlowRadius", C, &D::m_nArcSlowRadius, 26),
        Row("m_nArcSlowStrength", C, &D::m_nArcSlowStrength, 21),
        Row("m_bClearOneCut", C, &D::m_bClearOneCut, 0),
        Row("m_nTrimShortMaskCut", C, &D::m_nTrimShortMaskCut, 4),
        Row("m_bHfSwitchMode", C, &D::m_bHfSwitchMode, 1),
        Row("m_nHfSwitchBits", C, &D::m_nHfSwitchBits, 1),

        Row("m_bSelected", N, &D::m_bSelected, 1),
        Row("m_strReserved", N, &D::m_strReserved, "r"),
        Row("m_bFtpReserved", N, &D::m_bFtpReserved, 0),
        Row("m_nReserved3", N, &D::m_nReserved3, 7),
        Row("m_nLegacyValue", N, &D::m_nLegacyValue, 7),
        Row("m_nMachineBits", N, &D::m_nMachineBits, 0x40),
        Row("m_nHfState", N, &D::m_nHfState, -1),
        Row("m_nRunState", N, &D::m_nRunState, 1),
        Row("m_nPosX", N, &D::m_nPosX, 1),
        Row("m_nPosV", N, &D::m_nPosV, 1),
        Row("m_nRunIndex", N, &D::m_nRunIndex, 3),
        Row("m_nHfOption", N, &D::m_nHfOption, 1),
        Row("m_cutSteps", N, &D::m_cutSteps, [] { std::array<ProcessStepRecord, 8> s{}; s[7].current = 9; return s; }()),
        Row("m_cutParams", N, &D::m_cutParams, std::array<CutParamEntry, 8>{}),
        Row("m_pProcessLib", N, &D::m_pProcessLib, reinterpret_cast<ProcessLibraryTable*>(&tile)),
        Row("m_bProcessLibLoaded", N, &D::m_bProcessLibLoaded, 1),
        Row("m_bOwnProcessLib", N, &D::m_bOwnProcessLib, 1),
        Row("m_strProcessLibPath", N, &D::m_strProcessLibPath, "own.lib"),
        Row("m_nMaterial", N, &D::m_nMaterial, 2),
        Row("m_nCutCount", N, &D::m_nCutCount, 3),
        Row("m_nThicknessGrade", N, &D::m_nThicknessGrade, 4),
        Row("m_nCutStrategy", N, &D::m_nCutStrategy, 3),
        Row("m_nWaveParamA", N, &D::m_nWaveParamA, 7),
        Row("m_nGroupWaveInterval", N, &D::m_nGroupWaveInterval, 7),
        Row("m_fThickness", N, &D::m_fThickness, 12.0f),
        Row("m_fWireDiameter", N, &D::m_fWireDiameter, 0.25f),
        Row("m_nCutKind", N, &D::m_nCutKind, 1),
        Row("m_fSizeAdjust", N, &D::m_fSizeAdjust, 0.5f),
        Row("m_fGuideDiameter", N, &D::m_fGuideDiameter, 30.0f),
        Row("m_fGuideDistance", N, &D::m_fGuideDistance, 250.0f),
        Row("m_nReserved2", N, &D::m_nReserved2, 1),
        Row("m_nMachineWord4", N, &D::m_nMachineWord4, 1),
        Row("m_log", N, &D::m_log, std::shared_ptr<CLogFile>(reinterpret_cast<CLogFile*>(&tile), [](CLogFile*) {})),
        SetRow("m_taskTop", &D::m_taskTop),
        SetRow("m_taskBottom", &D::m_taskBottom),
        SetRow("m_workTop", &D::m_workTop),
        SetRow("m_workBottom", &D::m_workBottom),
        Row("m_bViewFitPending", N, &D::m_bViewFitPending, 1),
        Row("m_bSimulating", N, &D::m_bSimulating, 1),
        Row("m_nTaskValue", N, &D::m_nTaskValue, 1),
        Row("m_nWorkTaskValue", N, &D::m_nWorkTaskValue, 1),
        Row("m_nTaskSegmentCount", N, &D::m_nTaskSegmentCount, 1),
        Row("m_nTaskSegment", N, &D::m_nTaskSegment, 1),
        Row("m_nJobStartTick", N, &D::m_nJobStartTick, 1),
        Row("m_nHfLevel", N, &D::m_nHfLevel, 1),
        Row("m_bRunReverse", N, &D::m_bRunReverse, 1),
        Row("m_nTaskWord", N, &D::m_nTaskWord, 1),
        Row("m_nLinkValue", N, &D::m_nLinkValue, 0),
        Row("m_bPauseBeforeCut", N, &D::m_bPauseBeforeCut, 1),
        Row("m_fManualFinish", N, &D::m_fManualFinish, 1.0f),
        Row("m_bReverse", N, &D::m_bReverse, 0),
        Row("m_fEfficiencyHeight", N, &D::m_fEfficiencyHeight, 1.0f),
        Row("m_hfBlock", N, &D::m_hfBlock, std::array<uint8_t, 128>{}),
        Row("m_nTrackingCorrection", N, &D::m_nTrackingCorrection, -3),
        Row("m_bTopDrawingSize", N, &D::m_bTopDrawingSize, 0),
        Row("m_nOffsetCorrection", N, &D::m_nOffsetCorrection, 5),
        Row("m_nControllerValues", N, &D::m_nControllerValues, std::array<int32_t, 4>{1, 2, 3, 4}),
        Row("m_nOffsetMode", N, &D::m_nOffsetMode, 2),
        Row("m_dThreadHoleDiameter", N, &D::m_dThreadHoleDiameter, 2.0),
        Row("m_bLeadSeam", N, &D::m_bLeadSeam, 1),
        Row("m_nZGuideDistance", N, &D::m_nZGuideDistance, 5),
        Row("m_bStraightZ2Params", N, &D::m_bStraightZ2Params, 0),
        Row("m_bOneSideSlope", N, &D::m_bOneSideSlope, 1),
        Row("m_bTaperFirst", N, &D::m_bTaperFirst, 0),
        Row("m_nCornerCutPos", N, &D::m_nCornerCutPos, 1),
        Row("m_fHoleLeadAngle", N, &D::m_fHoleLeadAngle, 90.0f),
        Row("m_fTrackValues", N, &D::m_fTrackValues, std::array<float, 4>{}),
        Row("m_bChiplessCut", N, &D::m_bChiplessCut, 1),
        Row("m_nJobSeconds", N, &D::m_nJobSeconds, 9),
        Row("m_nCurSegmentMark", N, &D::m_nCurSegmentMark, 3),
        Row("m_curSegment", N, &D::m_curSegment, DeviceSegment{1, 2, 3, 0, 8, 0}),
        {"m_queue", N, [](CDeviceInfo& d) { d.m_queue.emplace_back(); },
         [](const CDeviceInfo& a, const CDeviceInfo& b) { return a.m_queue.size() == b.m_queue.size(); }},
    };
}

// Changes all listed fields in a source, assigns it to a fresh record and checks each field
// against its rule for the given mode. It is called once per mode, and failure messages name both
// field and mode.
void ExpectCopied(int mode) {
    const std::vector<FieldRow> rows = CopyRows();
    CDeviceInfo source;
    // The mode has no row in the table, so the changes applied next leave this value in place.
    source.m_nTransferMode = static_cast<uint8_t>(mode);
    for (const FieldRow& r : rows) r.change(source);
    // Each row must tell a changed field from a fresh record.
    const CDeviceInfo fresh;
    // Guards the table itself. If an Always row set a value equal to the default, source and
    // target would match even when the assignment skipped the field, and the row would prove
    // nothing. ASSERT stops this call at the first such row.
    for (const FieldRow& r : rows) ASSERT_FALSE(r.same(source, fresh)) << r.name;

    CDeviceInfo target;
    // Kept apart from the declaration so that operator= runs; joined into one statement it would
    // be copy construction.
    target = source;
    EXPECT_EQ(target.m_nTransferMode, mode);
    for (const FieldRow& r : rows) {
        // For example, m_nIdleSpeedXY is set to 851 in the source: in mode 4 the target must
        // receive 851, while in mode 2 it must keep its 850. Always rows are expected in both
        // modes, Never rows in neither.
        const bool copied = r.rule == Copied::Always || (r.rule == Copied::ControllerModes && IsControllerMode(mode));
        EXPECT_EQ(r.same(target, source), copied) << r.name << " in mode " << mode;
        if (!copied) {
            // Differing from the source is not enough for a field that stays behind. The target
            // was fresh before the assignment, so equality with a fresh record shows that the
            // field was left alone and not reset to some third value.
            EXPECT_TRUE(r.same(target, fresh)) << r.name << " in mode " << mode;
        }
    }
}

TEST(DeviceRecordCopy, SerialModeCarriesSettingsOnly) { ExpectCopied(kTransferSerialDnc); }
TEST(DeviceRecordCopy, ControllerModeAlsoCarriesMachineSettings) {
    // The whole controller range is run, since each of these modes must carry the machine settings
    // in addition to the general ones.
    for (int mode : {3, 4, 5}) ExpectCopied(mode);
}
TEST(DeviceRecordCopy, OtherModesCarrySettingsOnly) {
    // These are the modes outside the controller range apart from serial DNC, which has its own
    // test above. Modes 1 and 6 matter most here, because 1 is the default and 6 lies just past
    // the controller range.
    for (int mode : {0, 1, 6, 7}) ExpectCopied(mode);
}

// ExpectCopied always starts from a target in the default mode, so it cannot show whose mode is
// consulted. Here the two records disagree on purpose.
TEST(DeviceRecordCopy, TheTargetsModeDoesNotDecide) {
    // The copied mode decides, not the one the target had.
    CDeviceInfo source, target;
    source.m_nTransferMode = kTransferSerialDnc;
    source.m_nIdleSpeedXY = 1;
    target.m_nTransferMode = kTransferControllerB;
    target = source;
    // 850 is the default that the target held before. A value of 1 would mean that the target's
    // former controller mode had let the machine settings through.
    EXPECT_EQ(target.m_nIdleSpeedXY, 850);
}

TEST(DeviceRecordCopy, SelfAssignmentKeepsEverything) {
    CDeviceInfo d;
    // A controller mode makes the assignment take its longest path, with both the general and the
    // machine settings copied.
    d.m_nTransferMode = kTransferControllerA;
    // The queue is not carried by assignment, so an operator that cleared such fields in the
    // target would empty it here. The name stands for the carried fields, which must survive being
    // copied onto themselves.
    d.m_queue.emplace_back();
    d.m_strName = "x";
    CDeviceInfo& same = d;
    // Assigning through a reference keeps the self-assignment from being obvious in the source,
    // where some compilers warn about a plain d = d.
    d = same;
    EXPECT_EQ(d.m_queue.size(), 1u);
    EXPECT_EQ(d.m_strName, "x");
}

}  // namespace
}  // namespace sparvik
