/*
 * Lets the communication code work on the configuration's own device records through its abstract
 * interfaces. The receiver settings are copied field by field at each call, so a later change of
 * the record shows only in the next copy. GetDevice makes a view on first use and hands out the
 * same one afterwards; a view only refers to its record and its context, so both must outlive it.
 * The tiles, the program conversion and the message boxes are reached through optional hooks in
 * the context, and an unset hook is skipped.
 */
#include "comm/system_comm_context.h"

#include "core/machine_fields.h"

namespace sparvik {

ReceiverSettings ReceiverSettingsOf(const CDeviceInfo& d) {
    ReceiverSettings s;
    s.transferMode = d.m_nTransferMode;
    // The receivers know two dialects: 0 3B, 1 ISO.
    s.dialect = Is3BDialect(d.m_nCodeType) ? 0 : 1;
    s.firmwareVersion = d.m_nControllerVersion;

    // Flags are brought to exactly 0 or 1 here, whatever nonzero value the record holds.
    s.activeLevel = d.m_bHighLevelActive ? 1 : 0;
    s.syncPulseWidth250 = d.m_nSyncPulseWidth;  // the record keeps units of 250 us
    s.syncPulseInterval250 = d.m_nSyncPulseInterval;
    s.sendAtActiveClock = d.m_bSendOnActiveClock != 0;
    // The configuration reader replaced a value past the byte (with a log
    // line); a record changed since is stopped here, never sent wrapped.
    MachineExpectField(d.m_nLegacyValue, kFieldLegacyAnswerBack);
    // The cast keeps only the low eight bits, so the check has to come before it: 300 would become
    // 44.
    s.legacyAnswerBack = static_cast<uint8_t>(d.m_nLegacyValue);
    // The same record field also feeds responseTimeout below, so a change to it moves both
    // settings.
    s.directSendStartTimeout = d.m_nStartResponseTimeout;

    s.baudIndex = d.m_nBaudIndex;
    s.parityIndex = d.m_nParity;
    s.dataBits = d.m_nDataBits;
    s.stopBits = d.m_nStopBits;
    s.echoChar = d.m_chEcho;
    s.lineEndIndex = d.m_nLineEnding;
    s.xonChar = d.m_chXon;
    s.xoffChar = d.m_chXoff;
    s.flowIndex = d.m_nFlowControl;
    s.waitXonBeforeSend = d.m_bWaitXonBeforeSend != 0;
    s.waitXonAfterLeader = d.m_bWaitXonAfterLeader != 0;
    s.leaderText = d.m_strProgramLeader;
    s.sendXonOnReceive = d.m_bRecvSendXon != 0;
    s.parityErrorChar = d.m_chParityError;
    s.responseTimeout = d.m_nStartResponseTimeout;
    s.handshakeTimeout = d.m_nHandshakeTimeout;
    s.resumeCount = d.m_nResumeCharCount;
    s.lineDelay10ms = d.m_nLineDelay;
    s.receiveTimeout = d.m_nRecvTimeout;
    s.suffixText = d.m_strProgramSuffix;
    s.startText = d.m_strRecvStartChars;

    s.xyIdleSpeed = static_cast<uint32_t>(d.m_nIdleSpeedXY);
    s.uvIdleSpeed = static_cast<uint32_t>(d.m_nIdleSpeedUV);
    s.maxCutSpeed = static_cast<uint32_t>(d.m_nMaxCutSpeed);
    s.maxCentreSpeed = static_cast<uint32_t>(d.m_nMaxCentreSpeed);
    s.accelStartSpeed = static_cast<uint32_t>(d.m_nAccelStartSpeed);
    s.retreatDelay = d.m_nRetreatDelay;
    s.wirelessChannel = d.m_nWirelessChannel;
    s.optionBits = d.m_nOptionBits;
    s.accelLevel = d.m_nAccelLevel;
    s.retreatAlarmDistance = d.m_nRetreatAlarmDistance;
    s.machineOptionBits = d.m_nOptionBits2;
    s.startCutDelay = d.m_nStartDelay;
    s.stepLossAlarm = d.m_nStepLossAlarm;
    s.closedLoopMode = d.m_nClosedLoopMode;
    s.resolution = d.m_nEncoderResolution;
    s.fixedMove = d.m_fFixedMove;
    s.decelRadiusCode = d.m_nArcSlowRadius;
    s.decelStrength = d.m_nArcSlowStrength;
    s.trimMaskFirstCut = d.m_nTrimShortMaskCut;
    s.wireTouchPulseWidth = d.m_nTouchPulseWidth;
    s.wireTouchPower = d.m_nTouchPower;
    s.wireTouchInterval = d.m_nTouchPulseInterval;
    s.wireSpeedGear = d.m_nTouchWireSpeed;
    s.maxPulseWidth = d.m_nMaxPulseWidth;
    s.maxIntervalRatio10 = d.m_nMaxIntervalRatio;
    s.minPulseWidth = d.m_nMinPulseWidth;
    s.minIntervalRatio10 = d.m_nMinIntervalRatio;
    return s;
}

// Asks the hook at each call and keeps nothing, so a tile that comes or goes is noticed. Callers
// must expect nullptr.
TileSendState* DeviceRecordView::Tile() { return m_owner.tileOf ? m_owner.tileOf(m_record) : nullptr; }

void DeviceRecordView::OnDirectSendStarted() {
    if (m_owner.directSendStarted) m_owner.directSendStarted(m_record);
}

void DeviceRecordView::OnMarkedOffline() {
    if (m_owner.markedOffline) m_owner.markedOffline(m_record);
}

int SystemCommContext::DeviceCount(int layout) const {
    // Tested before the cast to size_t, where -1 would become a huge index. An unknown layout
    // counts as having no devices.
    if (layout < 0 || layout >= LayoutCount()) return 0;
    return static_cast<int>(m_system.m_arrLayouts[static_cast<size_t>(layout)]->m_arrDevices.size());
}

ICommDevice& SystemCommContext::GetDevice(int layout, int device) {
    CDeviceInfo* record = m_system.GetDevice(layout, device);
    // The key is the record's address, not the index pair, so two pairs that lead to one record
    // share a view. The first lookup inserts an empty pointer, which the next line fills.
    auto& view = m_views[record];
    if (!view) view = std::make_unique<DeviceRecordView>(*this, *record, record == &m_system.m_virtualDevice);
    return *view;
}

// RecordOf casts without a check, so the device must be a DeviceRecordView. With no converter set
// the result is 0.
int SystemCommContext::ConvertProgram(CMessageItem& item, ICommDevice& device) {
    return convertProgram ? convertProgram(item, RecordOf(device)) : 0;
}

// The sink takes the text first and the title second, the reverse of this method's order.
void SystemCommContext::ShowInfo(const std::string& title, const std::string& text) {
    if (messageSink) messageSink->Show(text, title);
}

}  // namespace sparvik
