// What a simulated machine keeps of the programs it is sent: it decodes a
// direct send's code stream or a store block back into 3B segment records,
// reports the transfer (130, 124, 105), answers the program report (168),
// the read-back start (166) and each segment request (10) from what it
// holds, and sends a program of its own in upload pieces (134). Tests can
// alter a segment or let it answer without segments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/program_conversion.h"
#include "core/record_3b.h"

namespace sparvik {

struct SimProgram {
    std::vector<C3BRecord> segments;  // bottom profile first for two profiles
    bool twoProfiles = false;
    uint32_t profileSegments = 0;     // segments of one profile
};

// The controller side of the code table: codes back to segments. Every
// terminator closes one segment (kind 12 for a word without motion); a
// parameter block is a segment of its own with marker 0x95. 'I' marks a
// jump (0xD5), 'J' a pause (0xA5), the last segment of a profile 0x55.
std::optional<SimProgram> DecodeProgramCodes(const std::string& codes, const CodeDevice& device);

// The codes of a store block: the packing folds the high bits of codes of
// 32 and above into their neighbours, so the block is read back by finding
// the code sequence that the grammar of the code stream allows and that
// packs into the same bytes. nullopt when the count, the sum or the search
// fails.
std::optional<std::string> UnpackStoreBlock(const std::string& block, const CodeDevice& device);

class SimProgramDevice {
public:
    void SetCodeDevice(const CodeDevice& device) { m_device = device; }
    // Handles a complete frame of the codes it knows; fills the answer's
    // packet bytes 2.. and body. False for codes it leaves to the controller.
    bool Answer(const std::string& frame, std::array<uint8_t, 8>& packet, std::vector<uint8_t>& body);

    const SimProgram& Program() const { return m_program; }
    bool HasProgram() const { return m_hasProgram; }
    int StoreCount() const { return m_stores; }
    void AlterSegment(size_t index, int32_t dx);
    // Read-back requests are answered without a segment while set.
    void SetNoSegments(bool none) { m_noSegments = none; }
    // The text the machine sends on upload polls, in pieces of up to 29 bytes.
    void SetUpload(std::string text) {
        m_upload = std::move(text);
        m_uploadPos = 0;
    }
    void SetUploadPieceLength(uint8_t n) { m_pieceLength = n; }
    void SetWorkpieceHeight(uint32_t microns) { m_height = microns; }

private:
    void TakeProgramFrame(const std::string& frame);
    void ProgramComplete(uint8_t code);

    CodeDevice m_device;
    std::string m_assembling;
    uint8_t m_assemblingCode = 0;
    size_t m_expected = 0;
    SimProgram m_program;
    bool m_hasProgram = false;
    int m_stores = 0;
    uint32_t m_received = 0;
    bool m_noSegments = false;
    uint32_t m_height = 0;
    std::string m_upload;
    size_t m_uploadPos = 0;
    uint8_t m_pieceLength = 29;
};

}  // namespace sparvik
