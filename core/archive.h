// The stored conventions of the class-library archive that the
// configuration, device records and element sets are written in:
// little-endian numbers, strings with a 1/3/7-byte length prefix and no
// terminator. Every stored format reuses this one reader/writer pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

// A read past the end, or a count or length that cannot fit in what is
// left: the load that raised it fails as a whole.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ArchiveWriter {
public:
    void WriteU8(uint8_t v) { m_data.push_back(v); }
    void WriteI8(int8_t v) { WriteU8(static_cast<uint8_t>(v)); }
    void WriteU16(uint16_t v) { WriteLE(v); }
    void WriteI16(int16_t v) { WriteLE(static_cast<uint16_t>(v)); }
    void WriteU32(uint32_t v) { WriteLE(v); }
    void WriteI32(int32_t v) { WriteLE(static_cast<uint32_t>(v)); }
    void WriteU64(uint64_t v) { WriteLE(v); }
    void WriteI64(int64_t v) { WriteLE(static_cast<uint64_t>(v)); }
    void WriteF32(float v);
    void WriteF64(double v);
    void WriteBytes(const void* p, size_t n);
    // Length prefix (1, 3 or 7 bytes) then the bytes, no terminator.
    void WriteString(std::string_view s);
    // What WriteString stores for a string of n bytes.
    static size_t StoredStringSize(size_t n) { return n + (n < 0xFF ? 1 : (n < 0xFFFE ? 3 : 7)); }
    // The length prefix of a string of n bytes into out; returns its size.
    static constexpr size_t kMaxStringPrefix = 7;
    static size_t StringPrefix(size_t n, uint8_t* out);

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t> Take() { return std::move(m_data); }
    size_t Size() const { return m_data.size(); }
    // Room for n more bytes: a writer that knows its size up front grows once.
    void Reserve(size_t n) { m_data.reserve(m_data.size() + n); }
    // n more bytes for the caller to fill at once, in place.
    uint8_t* Extend(size_t n) {
        const size_t at = m_data.size();
        m_data.resize(at + n);
        return m_data.data() + at;
    }

private:
    template <typename T>
    void WriteLE(T v) {
        uint8_t b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        m_data.insert(m_data.end(), b, b + sizeof(T));
    }
    std::vector<uint8_t> m_data;
};

class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const uint8_t> data) : m_data(data) {}

    uint8_t ReadU8();
    int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
    uint16_t ReadU16() { return ReadLE<uint16_t>(); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadLE<uint16_t>()); }
    uint32_t ReadU32() { return ReadLE<uint32_t>(); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadLE<uint32_t>()); }
    uint64_t ReadU64() { return ReadLE<uint64_t>(); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadLE<uint64_t>()); }
    float ReadF32();
    double ReadF64();
    void ReadBytes(void* p, size_t n);
    std::string ReadString();
    // Passes over a string without copying it.
    void SkipString();

    // Reads an i32 element count and checks that count records of
    // recordSize bytes can still be in the archive; a negative count or one
    // that runs past the end throws before anything is allocated.
    size_t ReadCount(size_t recordSize);

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_data.size() - m_pos; }
    bool AtEnd() const { return m_pos == m_data.size(); }
    // The bytes read, from their start.
    std::span<const uint8_t> Data() const { return m_data; }

    // The reader reads the whole of source, which stays alive as long as a
    // part of it is kept: a part of at least deferBytes that a record may
    // read later (an element set's body) is then left in source, its place
    // noted, instead of being read now.
    void AllowDeferredParts(std::shared_ptr<const std::vector<uint8_t>> source, size_t deferBytes) {
        m_source = std::move(source);
        m_deferBytes = deferBytes;
    }
    const std::shared_ptr<const std::vector<uint8_t>>& DeferSource() const { return m_source; }
    size_t DeferBytes() const { return m_deferBytes; }

private:
    void Need(size_t n) const;
    template <typename T>
    T ReadLE() {
        Need(sizeof(T));
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(m_data[m_pos + i]) << (8 * i));
        m_pos += sizeof(T);
        return v;
    }
    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
    std::shared_ptr<const std::vector<uint8_t>> m_source;
    size_t m_deferBytes = 0;
};

}  // namespace sparvik
