// A configuration whose controller devices hold programs of every element
// kind and lines on both sides of the one-byte length prefix, built the
// same way each time: its stored image is kept in tests/data
// (config_with_programs.bin) as the configuration writer of an earlier
// version made it.
#pragma once

#include <memory>
#include <string>

#include "config/system_info.h"

namespace sparvik::test {

// Builds two layouts, L0 and L1, of four devices each, named D0 to D7. Values come from the loop
// counters alone, so changing a formula, a count or the order changes the stored image too.
// SetDefaults() runs first, since it would otherwise undo the assignments after it.
inline void FillWithPrograms(CSystemInfo& s) {
    s.SetDefaults();
    s.m_strCurrentFile = "/fixture/111.3b";
    s.m_arrFolderLinks[0].m_strPath = "/fixture";
    s.m_nFtpPort = 2121;
    for (int l = 0; l < 2; ++l) {
        auto layout = std::make_unique<CDeviceLayout>();
        layout->m_strName = "L" + std::to_string(l);
        for (int d = 0; d < 4; ++d) {
            auto dev = std::make_unique<CDeviceInfo>();
            dev->m_strName = "D" + std::to_string(l * 4 + d);
            dev->m_nAddress = static_cast<uint8_t>(d + 1);
            // Controller modes 3 to 5 store their programs; mode 1 does not.
            dev->m_nTransferMode = static_cast<uint8_t>(d == 3 ? 1 : 3 + d);
            // The element count grows with the device number: D0 gets 3, D1 gets 8 and D7 gets 38.
            // Both faces of a device get the same count.
            const int n = 5 * (l * 4 + d) + 3;
            int face = 0;
            for (CEntityData* set : {&dev->m_taskTop, &dev->m_taskBottom}) {
                ++face;
                set->m_strFileName = dev->m_strName + (face == 1 ? ".3b" : ".nc");
                set->m_nCodeKind = face == 1 ? 0 : 2;
                set->m_dMaxX = n;
                set->m_dMinY = -n;
                for (int i = 0; i < n; ++i) {
                    PathElement e{};
                    e.kind = static_cast<uint8_t>(1 + i % 7);
                    e.start = {i * 0.5, -i * 0.25, face * 0.125};
                    // One third has no exact binary form, so a loss of precision in storing would
                    // show.
                    e.end = {i * 0.5 + 0.5, -i * 0.25 + 1.0 / 3.0, 0};
                    e.radius = 1.0 + i;
                    e.centre = {i * 0.75, i * -0.5, 1e-9 * i};
                    e.startAngle = 0.1 * i;
                    e.sweep = -0.2 * i;
                    e.length = 1e6 + i;
                    e.moveFlags = static_cast<uint8_t>(i % 3);
                    e.arcPlane = static_cast<uint8_t>(i % 3);
                    e.sourceId = i % 5 == 0 ? -1 : i * 1000003;
                    // Wraps past one byte in the longest set: i = 37 gives 259, stored as 3.
                    e.sideBits = static_cast<uint8_t>(i * 7);
                    // Kinds run from 0 to 9 and then 255, the top of the byte. The 255 needs at
                    // least 11 elements, so it first occurs in D2, which has 13.
                    e.segmentKind = static_cast<uint8_t>(i % 11 == 10 ? 255 : i % 11);
                    e.colour = static_cast<uint8_t>(i);
                    set->m_arrElements.push_back(e);
                    // For n = 3 and i = 1 the line is "B37B2B1GXL2".
                    set->m_arrLines.push_back("B" + std::to_string(i * 37) + "B" + std::to_string(n - i) + "B" +
                                              std::to_string(i) + "GXL" + std::to_string(1 + i % 4));
                    set->m_strText += set->m_arrLines.back();
                    set->m_strText += "\r\n";
                }
            }
            // D4 gets the length edge cases: lines of 0, 254 and 255 characters after its 23
            // regular ones, and a text of 300. They go into the line list only, so here lines and
            // text differ on purpose.
            if (l == 1 && d == 0) {
                dev->m_taskTop.m_arrLines.push_back("");
                dev->m_taskTop.m_arrLines.push_back(std::string(254, 'a'));
                dev->m_taskTop.m_arrLines.push_back(std::string(255, 'b'));
                dev->m_taskBottom.m_strText = std::string(300, 'T');
            }
            // D5 has an empty bottom face beside a filled top one. Its file name, code kind and
            // extents stay set.
            if (l == 1 && d == 1) {
                dev->m_taskBottom.m_arrElements.clear();
                dev->m_taskBottom.m_arrLines.clear();
                dev->m_taskBottom.m_strText.clear();
            }
            layout->m_arrDevices.push_back(std::move(dev));
        }
        s.m_arrLayouts.push_back(std::move(layout));
    }
}

}  // namespace sparvik::test
