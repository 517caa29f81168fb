/*
 * Checks which USB ids are accepted, that SPARVIK_USB is consulted on each CreateUsbLink call, and
 * that the libusb backend fails with a reason when no controller is attached.
 */
#include "comm/usb_link.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "comm/usb_link_libusb.h"
#include "comm/usb_link_sim.h"

namespace sparvik {
namespace {

TEST(UsbLink, AcceptedIds) {
    EXPECT_TRUE(IsAcceptedUsbId(0x55374348));
    EXPECT_TRUE(IsAcceptedUsbId(0x17098B84));
    // The first id with its 16-bit halves exchanged: the order of the halves counts.
    EXPECT_FALSE(IsAcceptedUsbId(0x43485537));
    EXPECT_FALSE(IsAcceptedUsbId(0));
}

TEST(UsbLink, TheEnvironmentChoosesTheSimulatedController) {
    ::setenv("SPARVIK_USB", "sim", 1);
    std::unique_ptr<IUsbLink> sim = CreateUsbLink();
    EXPECT_NE(dynamic_cast<SimulatedController*>(sim.get()), nullptr);
    ::unsetenv("SPARVIK_USB");
    std::unique_ptr<IUsbLink> real = CreateUsbLink();
    EXPECT_NE(dynamic_cast<LibusbLink*>(real.get()), nullptr);
}

// No controller is attached where the tests run: the real backend must say
// so rather than pretend.
TEST(UsbLink, WithoutAControllerTheRealBackendSaysWhy) {
    LibusbLink link;
    for (int i = 0; i < kUsbIndexCount; ++i) {
        // An id of 0 at every index means nothing is attached; otherwise the failures expected
        // below would not be due.
        if (link.GetUsbId(i) != 0) GTEST_SKIP() << "a controller is attached";
    }
    EXPECT_FALSE(link.OpenDevice(0));
    EXPECT_FALSE(link.LastError().empty());
    size_t n = 4;
    uint8_t data[4] = {};
    EXPECT_FALSE(link.WriteData(0, data, n));
    EXPECT_FALSE(link.ReadData(0, data, n));
}

}  // namespace
}  // namespace sparvik
