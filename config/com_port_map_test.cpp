/*
 * Runs the COM port map against a real file in a temporary folder made anew for each test. One
 * test takes a port from its default to a mapping and back, the other offers targets that must be
 * refused. Both compare the whole file text, which catches lost comments and changed order as well
 * as wrong targets.
 */
#include "config/com_port_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace sparvik {
namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct MapFolder : ::testing::Test {
    // The process id keeps runs going on at the same time apart.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sparvik_com_map_" + std::to_string(::getpid()));
    void SetUp() override {
        // A killed run may have left a folder under the same process id.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(MapFolder, SettingAPortKeepsTheOtherLinesAndReplacesItsOwn) {
    EXPECT_EQ(ComPortDevice(dir, 5), "/dev/ttyS4");
    // No file and nothing to map: none is made.
    EXPECT_TRUE(SetComPortMapping(dir, 5, ""));
    EXPECT_FALSE(std::filesystem::exists(dir / kComPortMapFile));

    std::ofstream(dir / kComPortMapFile) << "# adapters of the workshop\ncom5 = /dev/ttyUSB0  # left\nCOM12=/dev/x\n";
    EXPECT_EQ(ComPortMapping(dir, 5), "/dev/ttyUSB0");
    ASSERT_TRUE(SetComPortMapping(dir, 5, " /dev/serial/by-id/usb-1 "));
    // The lower-case line with its blanks and comment counted as COM5's own: it is gone, and the
    // new one stands last, trimmed.
    EXPECT_EQ(ReadAll(dir / kComPortMapFile), "# adapters of the workshop\nCOM12=/dev/x\nCOM5=/dev/serial/by-id/usb-1\n");
    EXPECT_EQ(ComPortDevice(dir, 5), "/dev/serial/by-id/usb-1");
    EXPECT_EQ(ComPortDevice(dir, 12), "/dev/x");

    // Emptied: the port goes back to its default device.
    ASSERT_TRUE(SetComPortMapping(dir, 5, ""));
    EXPECT_EQ(ReadAll(dir / kComPortMapFile), "# adapters of the workshop\nCOM12=/dev/x\n");
    EXPECT_EQ(ComPortDevice(dir, 5), "/dev/ttyS4");
}

TEST_F(MapFolder, ATargetThatIsNoDevicePathIsRefusedAndChangesNothing) {
    std::ofstream(dir / kComPortMapFile) << "COM2=/dev/ttyUSB1\n";
    // The third would otherwise add a mapping for COM3 through its line break.
    for (const char* bad : {"ttyUSB0", "/dev/tty#1", "/dev/a\nCOM3=/dev/b", "COM2"}) {
        EXPECT_TRUE(CheckComPortTarget(bad).has_value()) << bad;
        EXPECT_FALSE(SetComPortMapping(dir, 2, bad)) << bad;
    }
    EXPECT_EQ(ReadAll(dir / kComPortMapFile), "COM2=/dev/ttyUSB1\n");
    for (const char* good : {"", "/dev/ttyACM0", "/dev/serial/by-id/usb-FTDI_x-if00-port0"})
        EXPECT_FALSE(CheckComPortTarget(good).has_value()) << good;
}

}  // namespace
}  // namespace sparvik
