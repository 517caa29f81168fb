// Recognising the dialect of an NC program file: the configuration's three
// suffix lists, the start finders that look at the first lines of the
// text, and the small text helpers the program readers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sparvik {

// Upper-case file suffixes (without the dot) of the three dialects, as the
// configuration keeps them. The loader copies them when a load starts, so
// the settings dialogs may change the configuration's lists meanwhile.
struct NcSuffixLists {
    std::vector<std::string> m_arr3BSuffixes{"Q3B", "3B", "DOC"};
    std::vector<std::string> m_arr4BSuffixes{"4B"};
    std::vector<std::string> m_arrIsoSuffixes{"NC", "CNC", "QNC", "ISO", "2NC", "3NC", "5NC", "FNC"};
};

// Code kinds of an element set (m_nCodeKind).
inline constexpr int kCodeUnknown = -1;
inline constexpr int kCode3B = 0;
inline constexpr int kCodeLabelled3B = 1;
inline constexpr int kCodeIso = 2;

// Recognition looks only at lines whose CR LF lies inside the first
// kHeadBytes bytes of the text.
inline constexpr size_t kHeadBytes = 1024;

// Start finders: the text position where the program starts, or -1.
int Find3BStart(std::string_view text);
int FindLabelled3BStart(std::string_view text);
int FindIsoStart(std::string_view text);

// The suffix of a file name: what follows its last '.', upper-cased; the
// whole name when it has no '.'.
std::string FileSuffixUpper(std::string_view fileName);

// ISO files whose I and J are absolute centre coordinates: the name ends
// in ".2NC", ".3NC", ".5NC" or ".FNC", in any case.
bool HasAbsoluteCentreSuffix(std::string_view fileName);

// A copy of a CP936 line in which both bytes of every double-byte character
// are replaced by 0x80, so that a search for an ASCII letter never matches
// the trail byte of a Chinese character. Byte positions are unchanged.
std::string MaskDoubleBytes(std::string_view text);
// The same into out, whose buffer is kept (a reader masks every line).
void MaskDoubleBytes(std::string_view text, std::string& out);

}  // namespace sparvik
