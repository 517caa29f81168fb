// A program on its way to a machine behind the USB wireless network
// controller travels as controller codes, never as NC text: the working pair
// of the device (top and bottom profile) becomes one character text of 3B
// words and terminators, every character becomes one code, and the codes go
// either plainly behind the 12-byte direct-send header (130) or packed five
// bits a code into a store block (105).
//
// The conversion reads the pair and changes nothing, so that it can run on a
// worker over a copy; the rewrites that make the pair match what is sent
// (short arcs sent as lines, a trailing non-motion record dropped) are made
// by PrepareProgramForSending on the user-interface thread first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "config/message_item.h"
#include "core/entity_data.h"

namespace sparvik {

class CDeviceInfo;

// What the code table and the signal inversion need of the device.
struct CodeDevice {
    uint8_t transferMode = 3;
    bool highLevelActive = true;  // 'U' and the inversion of modes 0..2
    uint8_t stopCode = 15;        // 'D'
    std::string pauseCode = "15"; // 'V', read as a decimal number
};
CodeDevice CodeDeviceOf(const CDeviceInfo& device);

struct ConversionInput {
    const CEntityData* top = nullptr;     // first profile: the one the element count comes from
    const CEntityData* bottom = nullptr;  // second profile of a two-profile program
    CodeDevice device;
    uint16_t sizeFigure = 0;              // stored with the program; shown by the machine
    float processValue = 0.0f;            // sent x 100 in every parameter block
};

// Results of ConvertProgram, as the encoder and the send engine read them.
inline constexpr int kConvertOk = -1;
inline constexpr int kConvertFailed = 0;    // "代码错误。"
inline constexpr int kConvertTooLong = 1;   // a store of more than 65,535 codes

// Codes a store block can count.
inline constexpr size_t kMaxStoreCodes = 65535;
// Payloads above this are converted on a worker.
inline constexpr size_t kWorkerPayloadThreshold = 65535;

// Arcs shorter than this (micrometres; 0.06 in millimetre programs) are sent
// as lines: the controllers cannot interpolate them.
inline constexpr double kShortArcMicrons = 60.0;

// The 3B word of an element's line text as it goes into the character text.
std::string CodeWordOf(const std::string& line);

// The 3B line text of a short arc sent as a line: "B%dB%dB%dG{X|Y}L{1..4};".
// Empty when a coordinate is not finite or a count exceeds 31 bits.
std::string ShortArcLineText(const PathElement& arc, bool unitMM);
bool IsShortArc(const PathElement& e, bool unitMM);

// Writes every element's line text anew as a 3B line (ISO programs).
void RewriteLinesAs3B(CEntityData& set);

// Makes the pair what will be sent: an ISO pair gets 3B line texts, short arcs become lines (kind and line
// text) in both profiles, and a trailing non-motion record of the top goes.
void PrepareProgramForSending(CEntityData& top, CEntityData& bottom);

// The character text: 3B words, terminators and 14-byte parameter blocks
// (raw bytes). Empty when nothing is convertible, a motion element holds a
// coordinate that is not finite, or the bottom profile of a two-profile
// program is shorter than the top. A stop request ends it early
// with an empty result.
std::string BuildCodeText(const ConversionInput& in, std::stop_token stop = {});

// Maps the character text to controller codes, inverted for the parallel
// and serial modes 0..2 as their receivers expect. nullopt on a character
// outside the table (or a parameter block cut short).
std::optional<std::string> MapCodeText(const std::string& text, const CodeDevice& device);
// The same, appended to out; out is left as it was on failure.
bool MapCodeTextInto(const std::string& text, const CodeDevice& device, std::string& out);

// The store block: code count, packed codes, size figure and sum.
std::string PackStoreBlock(const std::string& codes, uint16_t sizeFigure);

// Appends the converted program to packet (whose header the encoder built:
// 12 bytes for 130, 6 for 105) and fills the 130 header fields.
int ConvertProgram(uint8_t code, const ConversionInput& in, std::string& packet, std::stop_token stop = {});

// The hook behind SystemCommContext::convertProgram, on the user-interface
// thread: prepares the device's working pair and converts it.
int ConvertDeviceProgram(CMessageItem& item, CDeviceInfo& device, uint16_t sizeFigure);

// Received-text filters. The list holds pieces separated by spaces, each
// "\XX"-escaped; empty pieces are skipped.
// Every occurrence of each piece is removed.
void DeleteListedTexts(std::string& text, const std::string& list);
// Every line holding a piece is removed with its "\r\n"; a match in a last
// line without one stays.
void DeleteLinesContaining(std::string& text, const std::string& list);

// The large-program worker: converts a private copy of the pair and hands
// the packet back by value with the key of the item it belongs to. The
// owner joins the worker (a stop request ends the conversion between
// elements) before the item or the copy goes away.
struct ConversionJob {
    int layout = -1;
    int device = -1;
    uint8_t seq = 0;
    uint8_t code = 0;
    std::string header;          // the packet header the encoder built
    CEntityData top, bottom;     // the copy
    ConversionInput input;       // pointers set to the copy by the worker
};
struct ConversionResult {
    int layout = -1;
    int device = -1;
    uint8_t seq = 0;
    int result = kConvertFailed;
    std::string packet;  // header and converted program; empty on failure
};
// Starts CheckProgramThread on the job; done runs on the worker with the
// result unless the conversion was stopped (the owner posts it on).
std::unique_ptr<std::jthread> StartCheckProgramThread(std::unique_ptr<ConversionJob> job,
                                                      std::function<void(ConversionResult)> done);

}  // namespace sparvik
