// The CAD host installations Brisgate knows: four families, each a table of
// rows (one per supported version) with the registry place where an
// installation of that row is found and the check box that stands for it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace sparvik::brisgate {

// One detected installation.
struct CadHostEntry {
    int32_t index = 0;    // 1-based row in the family's table
    int32_t install = 0;  // the row's tick when the user confirmed
    std::string location;  // installation folder as the host stores it (CP936, backslashes)
    std::string startupName;
    std::string applicationKey;  // plug-in hosts: per-user key, ending in '\'
    uint32_t ebaPathCount = 0;
    uint32_t ebaCount = 0;
    uint32_t autoLoadCount = 0;
    int32_t in64BitView = 0;
};

enum class HostFamily { AutoCad, CaxaModule, Plugin, Zwcad };

struct AutoCadRow {
    const char* release;
    const char* startupName;
    bool curVerFromLocalMachine;
    int box;
    const char* caption;  // UTF-8
};
struct CaxaRow {
    const char* product;
    const char* version;
    const char* valueName;
    int box;
    const char* caption;
};
struct PluginRow {
    const char* detectionKey;
    const char* applicationKey;
    int box;
    const char* caption;
};
struct ZwcadRow {
    const char* key;
    const char* startupName;
    int box;
    const char* caption;
};

std::span<const AutoCadRow> AutoCadRows();
std::span<const CaxaRow> CaxaRows();
std::span<const PluginRow> PluginRows();
std::span<const ZwcadRow> ZwcadRows();

inline constexpr int kBoxCount = 36;
// The boxes in the order of the ticks (m_checks); 1034 does not exist.
extern const std::array<int, kBoxCount> kBoxOrder;

// The check box of a row (1-based), and its place in kBoxOrder; -1 when the
// row does not exist.
int BoxOfRow(HostFamily family, int row);
int TickOfRow(HostFamily family, int row);
// The place of a box id in kBoxOrder, -1 for an id that is no box.
int TickOfBox(int box);
// The caption of a box (UTF-8), "" for an id that is no box.
const char* BoxCaption(int box);

// Fill entry for one row; true when that installation is present. entry's
// index and install are the caller's.
bool DetectAutoCad(int row, CadHostEntry& entry);
bool DetectCaxa(int row, CadHostEntry& entry);
bool DetectZwcad(int row, CadHostEntry& entry);
bool DetectPluginHost(int row, CadHostEntry& entry);

}  // namespace sparvik::brisgate
