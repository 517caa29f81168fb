#include "comm/system_comm_context.h"

#include <gtest/gtest.h>

#include "comm/request_encoding.h"
#include "comm/send_engine.h"

namespace sparvik {
namespace {

// Keeps the texts and drops the titles, so a test can count the messages shown.
struct RecordingSink : IMessageSink {
    std::vector<std::string> texts;
    void Show(const std::string& text, const std::string&) override { texts.push_back(text); }
};

// The engine over the real configuration: its queues are the ones the
// configuration holds, and its items land in the device records.
TEST(SystemCommContext, TheEngineWorksOnTheConfigurationsQueues) {
    CSystemInfo system;
    system.SetDefaults();
    ASSERT_EQ(system.m_arrLayouts.size(), 1u);
    CDeviceInfo* device = system.GetDevice(0, 0);
    device->m_nAddress = 12;
    // The device has to be online here, or the first command would be refused like the last one.
    device->m_bOffline = 0;
    SystemCommContext ctx(system);
    RecordingSink sink;
    ctx.messageSink = &sink;
    SendEngine engine(ctx, system.g_wireQueue, system.g_systemQueue, system.g_pendingDevices, system.g_nextSeq);

    EXPECT_EQ(engine.SendDeviceCommand(0, 0, 26, "abc", 99, false), 0);
    ASSERT_EQ(device->m_queue.size(), 1u);
    EXPECT_EQ(system.g_pendingDevices.size(), 1u);
    engine.ServiceSendQueue(-1, false, true);
    ASSERT_EQ(system.g_wireQueue.size(), 1u);
    // Byte 2 of a packet is the device address; the cast avoids comparing a signed char.
    EXPECT_EQ(static_cast<uint8_t>(system.g_wireQueue[0].m_strPacket[2]), 12);
    EXPECT_EQ(system.g_nextSeq, 2);

    // The virtual device refuses silently; an offline device says so.
    EXPECT_EQ(engine.SendDeviceCommand(-1, -1, 26, "abc", 99, false), -1);
    EXPECT_TRUE(sink.texts.empty());
    device->m_bOffline = 1;
    EXPECT_EQ(engine.SendDeviceCommand(0, 0, 26, "abc", 99, false), -1);
    // One text in all, as the virtual device added none.
    EXPECT_EQ(sink.texts.size(), 1u);
}

TEST(SystemCommContext, SettingsComeFromTheRecord) {
    CSystemInfo system;
    system.SetDefaults();
    CDeviceInfo* device = system.GetDevice(0, 0);
    device->m_nAddress = 3;
    device->m_nTransferMode = kTransferSyncParallel;
    // Width and interval differ so that swapped bytes would fail the test.
    device->m_nSyncPulseWidth = 4;
    device->m_nSyncPulseInterval = 8;
    device->m_bHighLevelActive = 1;
    device->m_nCodeType = kDialectHfG;
    SystemCommContext ctx(system);
    CMessageItem item;
    item.m_nCode = CMD_RECEIVER_SETTINGS;
    item.m_nLayout = 0;
    item.m_nDevice = 0;
    // A wrong length stops the test here, before the bytes are read by index.
    ASSERT_EQ(BuildPacket(item, ctx), 23);
    EXPECT_EQ(item.m_strPacket[7], 1);
    EXPECT_EQ(item.m_strPacket[8], 4);
    EXPECT_EQ(item.m_strPacket[9], 8);
    EXPECT_EQ(item.m_strPacket[10], 1);  // an ISO dialect
}

}  // namespace
}  // namespace sparvik
