/*
 * Plays the receiving side of a program transfer: frames are gathered in one buffer until the
 * length announced by the first is reached, then turned into segment records that later requests
 * read. A direct send (130) carries the code stream itself, while a store block (105) first goes
 * through a search for codes that pack into the same bytes. Both paths end in DecodeProgramCodes,
 * and the decoder and the search share Next as their grammar, so a change there affects both. A
 * program that fails to unpack or decode leaves the one held before in place.
 */
#include "comm/sim_program_store.h"

#include <algorithm>
#include <cstring>

namespace sparvik {
namespace {

// Grammar states of the code stream.
enum State : uint8_t {
    // The order carries meaning: Next steps from kX to kY to kJ with state + 1, and everything
    // from kParam0 up is a byte position in a parameter block, so kParam0 must stay last.
    kStart,   // a word, a parameter block or a terminator
    kX,       // digits of the first count, then 'B'
    kY,       // digits of the second count, then 'B'
    kJ,       // digits of the third count, then GX or GY
    kDir,     // the direction
    kTerm,    // the terminator
    kStop,    // after a stop code: another or a terminator
    kParam0,  // 13 raw bytes of a parameter block: kParam0 .. kParam0 + 12
};
constexpr int kParamBytes = 13;

// Indexed by digit value, so 4 is sent as 20. Code 5 is also the terminator E and 18 also a
// direction, so a code can be read only together with the grammar state.
constexpr uint8_t kDigitCodes[10] = {0, 17, 18, 3, 20, 5, 6, 23, 24, 9};
// Candidates offers these in this order and the search takes the first sequence that fits. Where K
// (85) and I (213) pack alike, K wins.
constexpr uint8_t kTerminators[7] = {5, 85, 165, 213, 197, 229, 21};  // E K J I H F Q
// Direction codes and their record kinds (SR1..SR4, NR4..NR1, L1 L2 L4 L3).
constexpr uint8_t kDirCodes[12] = {18, 0, 17, 3, 20, 6, 23, 5, 24, 9, 10, 27};

// Its own inverse, so it serves both to read wire codes and to make them: when highLevelActive is
// false, 12 becomes 19 and 19 becomes 12. Codes of 32 and above pass unchanged, as does everything
// in transfer modes above 2.
uint8_t Invert(uint8_t raw, const CodeDevice& d) {
    if (d.transferMode > 2 || raw >= 32) return raw;
    return d.highLevelActive ? raw & 31 : ~raw & 31;
}

int DigitValue(uint8_t code) {
    for (int v = 0; v < 10; ++v)
        if (kDigitCodes[v] == code) return v;
    return -1;
}

bool IsTerminator(uint8_t code) { return std::find(std::begin(kTerminators), std::end(kTerminators), code) != std::end(kTerminators); }

// The state after a code, or -1 when the code is not allowed there.
int Next(int state, uint8_t code, const CodeDevice& d) {
    // Any byte is accepted here; the thirteenth, at kParam0 + 12, leads back to kStart without a
    // terminator.
    if (state >= kParam0) return state + 1 < kParam0 + kParamBytes ? state + 1 : kStart;
    switch (state) {
        case kStart:
            if (code == 12) return kX;
            if (code == 10) return kParam0;
            if (code == d.stopCode) return kStop;
            return IsTerminator(code) ? kStart : -1;
        case kStop:
            if (code == d.stopCode) return kStop;
            return IsTerminator(code) ? kStart : -1;
        case kX:
        case kY:
            // 'B' closes a count even when no digit came, which leaves that count at 0.
            if (code == 12) return state + 1;
            return DigitValue(code) >= 0 ? state : -1;
        case kJ:
            if (code == 29 || code == 30) return kDir;
            return DigitValue(code) >= 0 ? kJ : -1;
        case kDir: return std::find(std::begin(kDirCodes), std::end(kDirCodes), code) != std::end(kDirCodes) ? kTerm : -1;
        case kTerm: return IsTerminator(code) ? kStart : -1;
        default: return -1;
    }
}

// The raw codes a state allows, most likely first.
void Candidates(int state, const CodeDevice& d, std::vector<uint8_t>& out) {
    out.clear();
    if (state >= kParam0) {
        // The grammar says nothing about a parameter byte, so only the packed bits narrow it down
        // during the search.
        for (int v = 0; v < 256; ++v) out.push_back(static_cast<uint8_t>(v));
        return;
    }
    switch (state) {
        case kStart:
            out = {12, 10, d.stopCode};
            out.insert(out.end(), std::begin(kTerminators), std::end(kTerminators));
            break;
        case kStop:
            out = {d.stopCode};
            out.insert(out.end(), std::begin(kTerminators), std::end(kTerminators));
            break;
        case kX:
        case kY:
            out.assign(std::begin(kDigitCodes), std::end(kDigitCodes));
            out.push_back(12);
            break;
        case kJ:
            out.assign(std::begin(kDigitCodes), std::end(kDigitCodes));
            out.push_back(29);
            out.push_back(30);
            break;
        case kDir: out.assign(std::begin(kDirCodes), std::end(kDirCodes)); break;
        case kTerm: out.assign(std::begin(kTerminators), std::end(kTerminators)); break;
        default: break;
    }
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Codes sit five bits apart, c[0] at bit 0 up to c[7] at bit 35, and are not masked, so their
// higher bits are ORed into the slots that follow. With c[0] = 85 and c[1] = 12, byte 0 is 0x55 |
// 0x80 = 0xD5.
uint8_t PackedByte(const int c[8], int j) {
    switch (j) {
        case 0: return static_cast<uint8_t>(c[0] | c[1] << 5);
        case 1: return static_cast<uint8_t>((c[3] << 5 | c[2]) << 2 | c[1] >> 3);
        case 2: return static_cast<uint8_t>(c[3] >> 1 | c[4] << 4);
        case 3: return static_cast<uint8_t>((c[6] << 5 | c[5]) << 1 | c[4] >> 4);
        default: return static_cast<uint8_t>(c[6] >> 2 | c[7] << 3);
    }
}

}  // namespace

// Walks the grammar one code at a time, acting on the state before the code and the state it leads
// to. Parameter bytes pass through Invert like the rest. A refused code, or an end inside a word,
// inside a parameter block or after a stop code, discards the whole stream.
std::optional<SimProgram> DecodeProgramCodes(const std::string& codes, const CodeDevice& d) {
    SimProgram program;
    int state = kStart;
    uint32_t value[3] = {0, 0, 0};
    int field = 0;
    C3BRecord record;
    bool motion = false;
    uint8_t param[kParamBytes] = {};
    std::vector<size_t> profileEnds;
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint8_t raw = Invert(static_cast<uint8_t>(codes[i]), d);
        const int next = Next(state, raw, d);
        if (next < 0) return std::nullopt;
        if (state >= kParam0) {
            param[state - kParam0] = raw;
            if (next == kStart) {
                C3BRecord r;
                std::memcpy(r.bytes, param, kParamBytes);
                r.bytes[13] = C3BRecord::kParameterFlag;
                program.segments.push_back(r);
            }
        } else if (state == kStart && next == kX) {
            value[0] = value[1] = value[2] = 0;
            field = 0;
            record = C3BRecord{};
            motion = false;
        } else if (state == kX || state == kY || state == kJ) {
            if (next != state) {
                // The index reaches 3 when the third count closes, but no digit is allowed after
                // that, so value is not written past its end.
                ++field;
                if (next == kDir) record.bytes[11] = raw == 30 ? 1 : 0;
            } else {
                // Digits come highest first: the codes 17, 18, 3 build 1, 12, 123.
                value[field] = value[field] * 10 + static_cast<uint32_t>(DigitValue(raw));
            }
        } else if (state == kDir) {
            // The position in the table is the record kind: 24 gives 8, which is L1. The lookup
            // cannot miss, as Next has just accepted the code.
            const auto* at = std::find(std::begin(kDirCodes), std::end(kDirCodes), raw);
            record.bytes[12] = static_cast<uint8_t>(at - std::begin(kDirCodes));
            PutLe32(record.bytes, value[0]);
            PutLe32(record.bytes + 4, value[1]);
            // The third count has three bytes in the record: 999999 (0x0F423F) is stored as 3F 42
            // 0F.
            record.bytes[8] = static_cast<uint8_t>(value[2]);
            record.bytes[9] = static_cast<uint8_t>(value[2] >> 8);
            record.bytes[10] = static_cast<uint8_t>(value[2] >> 16);
            motion = true;
        }
        // The state has to be tested too: code 5 is also a digit and a direction, and a parameter
        // byte may hold any value.
        if (IsTerminator(raw) && (state == kTerm || state == kStart || state == kStop)) {
            C3BRecord r = motion && state == kTerm ? record : C3BRecord{};
            if (!(motion && state == kTerm)) r.bytes[12] = 12;
            r.bytes[13] = raw == 213 ? C3BRecord::kJumpFlag : raw == 165 ? C3BRecord::kPauseFlag : 0;
            program.segments.push_back(r);
            // Kept as a count of segments, not an index: a K that closes the eighth segment gives
            // 8.
            if (raw == 85) profileEnds.push_back(program.segments.size());
            motion = false;
        }
        state = next;
    }
    if (state != kStart || program.segments.empty()) return std::nullopt;
    // Two profiles end with 'K' each and hold the same number of segments.
    const size_t n = program.segments.size();
    // With 16 segments, K must close both the 8th and the 16th for the program to count as two
    // profiles.
    if (!profileEnds.empty() && profileEnds.back() == n && n % 2 == 0 &&
        std::find(profileEnds.begin(), profileEnds.end(), n / 2) != profileEnds.end()) {
        program.twoProfiles = true;
        program.profileSegments = static_cast<uint32_t>(n / 2);
        program.segments[n / 2 - 1].bytes[13] = 0x55;
    } else {
        program.profileSegments = static_cast<uint32_t>(n);
    }
    // Applies to a single profile as well. A K that is neither the last one nor at the half leaves
    // its segment's marker at 0.
    if (!profileEnds.empty()) program.segments[profileEnds.back() - 1].bytes[13] = 0x55;
    return program;
}

// The block holds a two-byte code count, the packed codes, two more bytes and a two-byte sum,
// count and sum high byte first. Eight codes pack into 5 bytes, giving a block of 11. The codes
// are returned as on the wire, so the caller must decode them with the same device settings.
std::optional<std::string> UnpackStoreBlock(const std::string& block, const CodeDevice& d) {
    if (block.size() < 6) return std::nullopt;
    const auto* b = reinterpret_cast<const uint8_t*>(block.data());
    const size_t n = static_cast<size_t>(b[0]) << 8 | b[1];
    const size_t packedLength = (n * 5 + 7) / 8;
    if (n == 0 || block.size() != 2 + packedLength + 4) return std::nullopt;
    uint32_t sum = 0;
    // The sum covers the packed bytes and the two after them, but not the count.
    for (size_t i = 2; i < 2 + packedLength + 2; ++i) sum += b[i];
    if ((sum & 0xFFFF) != (static_cast<uint32_t>(b[2 + packedLength + 2]) << 8 | b[2 + packedLength + 3]))
        return std::nullopt;
    const uint8_t* packed = b + 2;

    // Depth-first over the grammar, checking each packed byte as soon as
    // every code that feeds it is chosen.
    std::vector<uint8_t> code(n);
    std::vector<int> state(n + 1, kStart), choice(n, -1);
    std::vector<std::vector<uint8_t>> cands(n);
    // Position in its group of the last code each packed byte takes.
    static constexpr size_t kNeeds[5] = {1, 3, 4, 6, 7};
    auto check = [&](size_t i) {
        const size_t g = i / 8 * 8;
        const size_t k = i - g;
        const size_t r = std::min<size_t>(8, n - g);
        const size_t bytes = (5 * r + 7) / 8;
        const bool last = i + 1 == n;
        int c[8] = {};
        // The sign matters: 213 becomes -43, and its right shift in PackedByte fills the upper
        // bits of the next byte with ones, where 85 leaves zeros.
        for (size_t q = 0; q <= k; ++q) c[q] = static_cast<int8_t>(code[g + q]);
        for (size_t j = 0; j < bytes; ++j) {
            // A byte is checked once its codes are chosen; in the last group
            // the missing codes are 0.
            if (kNeeds[j] != k && !(last && kNeeds[j] > k)) continue;
            if (PackedByte(c, static_cast<int>(j)) != packed[g / 8 * 5 + j]) return false;
        }
        return true;
    };
    // A code's five bits in the packing are its own low bits, to which the
    // codes before it add their high bits (never those after it): so the
    // candidates at a position must fill the packed bits the earlier codes
    // left clear, and may only set bits that are set.
    std::vector<uint8_t> spill(n), seen(n);
    // Needs the earlier codes of the group to be chosen. With 85 at position 0 and 12 at position
    // 1, position 1 gets spill 2 and seen 14: 12 | 2 is 14 and passes, while the digit code 17
    // gives 19 and is dropped.
    auto SlotBits = [&](size_t at) {
        const size_t g = at / 8 * 8;
        const size_t k = at - g;
        const size_t r = std::min<size_t>(8, n - g);
        const size_t bytes = (5 * r + 7) / 8;
        int c[8] = {};
        for (size_t q = 0; q < k; ++q) c[q] = static_cast<int8_t>(code[g + q]);
        uint64_t partial = 0, observed = 0;
        for (size_t j = 0; j < 5; ++j) {
            partial |= static_cast<uint64_t>(PackedByte(c, static_cast<int>(j))) << (8 * j);
            if (j < bytes) observed |= static_cast<uint64_t>(packed[g / 8 * 5 + j]) << (8 * j);
        }
        spill[at] = static_cast<uint8_t>((partial >> (5 * k)) & 31);
        seen[at] = static_cast<uint8_t>((observed >> (5 * k)) & 31);
    };
    size_t i = 0;
    // Each step tries one candidate or backs up one position. Running out counts as a failure,
    // like finding no match.
    long budget = 2000000;
    Candidates(kStart, d, cands[0]);
    SlotBits(0);
    for (;;) {
        if (--budget < 0) return std::nullopt;
        if (++choice[i] >= static_cast<int>(cands[i].size())) {
            choice[i] = -1;
            if (i == 0) return std::nullopt;
            // The state, candidates, spill and seen bits of the earlier position still hold, since
            // they depend only on codes before it. The next round moves on to its next candidate.
            --i;
            continue;
        }
        const uint8_t candidate = cands[i][static_cast<size_t>(choice[i])];
        const uint8_t wire = Invert(candidate, d);
        // A quick test of the low five bits; check then covers the high bits that land in other
        // slots.
        if (((wire & 31) | spill[i]) != seen[i]) continue;
        const int next = Next(state[i], candidate, d);
        if (next < 0) continue;
        code[i] = wire;
        if (!check(i)) continue;
        if (i + 1 == n) {
            // The bytes can fit while the codes stop in the middle of a word, so the search goes
            // on.
            if (next != kStart) continue;
            return std::string(code.begin(), code.end());
        }
        state[i + 1] = next;
        ++i;
        Candidates(next, d, cands[i]);
        choice[i] = -1;
        SlotBits(i);
    }
}

// The code is byte 0 and the payload starts at byte 6; a payload byte that is not there reads as
// -1. For 130 and 105 the body is left as it was passed in.
bool SimProgramDevice::Answer(const std::string& frame, std::array<uint8_t, 8>& p, std::vector<uint8_t>& body) {
    const uint8_t code = static_cast<uint8_t>(frame[0]);
    const auto payload = [&frame](size_t k) -> int {
        return frame.size() > 6 + k ? static_cast<uint8_t>(frame[6 + k]) : -1;
    };
    switch (code) {
        case 130:
            TakeProgramFrame(frame);
            p[2] = 248;  // room in the buffer, low byte first
            p[3] = 0;
            return true;
        case 105:
            TakeProgramFrame(frame);
            return true;
        case 124:
            body.assign(7, 0);
            PutLe32(body.data() + 1, m_received);
            return true;
        case 168:
            // The description that follows a direct send is acknowledged
            // with 'Z'; the report of a verified read-back with anything else.
            if (frame.size() >= 13) {
                body.assign(1, 'Z');
            } else {
                body.assign(1, 'Y');
            }
            return true;
        case 166: {
            body.assign(7, 0);
            const bool two = m_hasProgram && m_program.twoProfiles;
            // The count of one profile, and 0 until a program has been decoded.
            const uint32_t count = m_hasProgram ? m_program.profileSegments : 0;
            body[0] = two ? 1 : 0;
            body[1] = static_cast<uint8_t>(count);
            body[2] = static_cast<uint8_t>(count >> 8);
            PutLe32(body.data() + 3, m_height);
            return true;
        }
        case 10: {
            body.assign(17, 0);
            const int lo = payload(0), hi = payload(1);
            // Segment numbers start at 1 and run on through the second profile. Number 0, a short
            // request or a number past the end gets a body of zeros, so its first byte tells that
            // no segment follows.
            const size_t segment = lo < 0 || hi < 0 ? 0 : static_cast<size_t>(lo | hi << 8);
            if (!m_noSegments && m_hasProgram && segment >= 1 && segment <= m_program.segments.size()) {
                body[0] = 1;
                std::memcpy(body.data() + 1, m_program.segments[segment - 1].bytes, C3BRecord::kSize);
            }
            return true;
        }
        case 134: {
            body.assign(30, 0);
            const size_t left = m_upload.size() - std::min(m_uploadPos, m_upload.size());
            const size_t n = std::min<size_t>(left, m_pieceLength);
            const bool last = left <= m_pieceLength;
            // The low five bits give the length, the upper ones whether more follows. A text of 40
            // characters in pieces of 29 yields 0x9D, then 0x4B with the last 11; further polls
            // yield 0x40 with no text.
            body[0] = static_cast<uint8_t>((last ? 0x40 : 0x80) | (n & 0x1F));
            std::memcpy(body.data() + 1, m_upload.data() + m_uploadPos, std::min<size_t>(n, 29));
            m_uploadPos += n;
            return true;
        }
        default: return false;
    }
}

void SimProgramDevice::TakeProgramFrame(const std::string& frame) {
    // Taking the payload with substr or append from position 6 throws when the string is shorter
    // than that.
    if (frame.size() < 6) return;
    const uint8_t code = static_cast<uint8_t>(frame[0]);
    const uint8_t part = static_cast<uint8_t>(frame[3]);
    // An empty buffer means that no transfer is under way. A part 0 frame in the middle of one
    // falls through to the return and changes nothing.
    if (part == 0 && m_assembling.empty()) {
        // First frame: its header tells how long the program is.
        m_assembling = frame.substr(6);
        m_assemblingCode = code;
        if (code == 130 && m_assembling.size() >= 4) {
            const auto* h = reinterpret_cast<const uint8_t*>(m_assembling.data());
            const size_t n = static_cast<size_t>(h[0]) << 24 | static_cast<size_t>(h[1]) << 16 |
                             static_cast<size_t>(h[2]) << 8 | h[3];
            // The announced number is the code count plus 7, while the buffer holds a header of 6
            // bytes and the codes: 107 announces 100 codes and 106 bytes to wait for.
            m_expected = n >= 7 ? n - 7 + 6 : 6;
        } else if (code == 105 && m_assembling.size() >= 2) {
            const size_t n = static_cast<size_t>(static_cast<uint8_t>(m_assembling[0])) << 8 |
                             static_cast<uint8_t>(m_assembling[1]);
            // The same size that UnpackStoreBlock demands of the block.
            m_expected = 2 + (n * 5 + 7) / 8 + 4;
        } else {
            m_assembling.clear();
            return;
        }
    } else if ((part == 0xFF || part == 0xFE) && m_assemblingCode == code && !m_assembling.empty()) {
        m_assembling.append(frame, 6, std::string::npos);
    } else {
        return;
    }
    // Counts code bytes without the header and is set before completion empties the buffer, so a
    // 124 request still reports the total afterwards.
    if (code == 130) m_received = static_cast<uint32_t>(m_assembling.size() > 6 ? m_assembling.size() - 6 : 0);
    if (m_assembling.size() >= m_expected) ProgramComplete(code);
}

void SimProgramDevice::ProgramComplete(uint8_t code) {
    std::string data = std::move(m_assembling);
    // A moved-from string has no defined content, and TakeProgramFrame needs it empty to accept
    // the next first frame.
    m_assembling.clear();
    // Cuts off what the last frame carried beyond the announced length; the caller has made sure
    // that at least this much is there.
    data.resize(m_expected);
    std::optional<std::string> codes;
    if (code == 130) {
        codes = data.substr(6);
    } else {
        codes = UnpackStoreBlock(data, m_device);
        // Counts each completed store transfer, also one that fails to unpack.
        ++m_stores;
    }
    if (!codes) return;
    std::optional<SimProgram> program = DecodeProgramCodes(*codes, m_device);
    if (!program) return;
    m_program = std::move(*program);
    m_hasProgram = true;
}

// The index starts at 0, unlike the segment number of request 10. The value is read in the host's
// byte order, which agrees with PutLe32 on a little-endian host.
void SimProgramDevice::AlterSegment(size_t index, int32_t dx) {
    if (index >= m_program.segments.size()) return;
    uint8_t* b = m_program.segments[index].bytes;
    int32_t x;
    std::memcpy(&x, b, 4);
    x += dx;
    std::memcpy(b, &x, 4);
}

}  // namespace sparvik
