/*
 * Appends values to a growing byte buffer and takes them back from a span at a moving position.
 * Nothing but the values is stored, no types or names, so a reader has to call the counterparts in
 * the writer's order. Every read checks the bytes left before touching them and throws
 * ArchiveError when they do not suffice.
 */
#include "core/archive.h"

#include <bit>

namespace sparvik {

void ArchiveWriter::WriteF32(float v) { WriteU32(std::bit_cast<uint32_t>(v)); }
void ArchiveWriter::WriteF64(double v) { WriteU64(std::bit_cast<uint64_t>(v)); }

void ArchiveWriter::WriteBytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    m_data.insert(m_data.end(), b, b + n);
}

size_t ArchiveWriter::StringPrefix(size_t n, uint8_t* out) {
    if (n < 0xFF) {
        out[0] = static_cast<uint8_t>(n);
        return 1;
    }
    out[0] = 0xFF;
    // A length of 300 is stored as FF 2C 01. The lengths 0xFFFE and 0xFFFF already take the long
    // form, because FFFF here announces four more bytes.
    if (n < 0xFFFE) {
        out[1] = static_cast<uint8_t>(n);
        out[2] = static_cast<uint8_t>(n >> 8);
        return 3;
    }
    out[1] = out[2] = 0xFF;
    for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<uint8_t>(n >> (8 * i));
    return 7;
}

void ArchiveWriter::WriteString(std::string_view s) {
    uint8_t prefix[kMaxStringPrefix];
    WriteBytes(prefix, StringPrefix(s.size(), prefix));
    WriteBytes(s.data(), s.size());
}

void ArchiveReader::Need(size_t n) const {
    // Comparing with what is left, instead of adding n to m_pos, cannot overflow.
    if (n > m_data.size() - m_pos) throw ArchiveError("archive ends early");
}

uint8_t ArchiveReader::ReadU8() {
    Need(1);
    return m_data[m_pos++];
}

float ArchiveReader::ReadF32() { return std::bit_cast<float>(ReadU32()); }
double ArchiveReader::ReadF64() { return std::bit_cast<double>(ReadU64()); }

void ArchiveReader::ReadBytes(void* p, size_t n) {
    Need(n);
    if (n) std::memcpy(p, m_data.data() + m_pos, n);
    m_pos += n;
}

std::string ArchiveReader::ReadString() {
    size_t n = ReadU8();
    if (n == 0xFF) {
        n = ReadU16();
        if (n == 0xFFFF) n = ReadU32();
    }
    Need(n);
    std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return s;
}

void ArchiveReader::SkipString() {
    size_t n = ReadU8();
    if (n == 0xFF) {
        n = ReadU16();
        if (n == 0xFFFF) n = ReadU32();
    }
    Need(n);
    m_pos += n;
}

size_t ArchiveReader::ReadCount(size_t recordSize) {
    const int32_t n = ReadI32();
    if (n < 0) throw ArchiveError("negative count in archive");
    const size_t count = static_cast<size_t>(n);
    // Dividing avoids an overflowing product: 100 bytes left hold at most 8 records of 12. A
    // record size of 0 skips the check.
    if (recordSize && count > Remaining() / recordSize) throw ArchiveError("count runs past the end of the archive");
    return count;
}

}  // namespace sparvik
