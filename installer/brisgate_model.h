// What dialog 102 does, without its window: detection of the CAD hosts
// into four lists with a tick per box, and on confirmation the install into
// every ticked host and the removal from every unticked one. Nothing is
// reported: a step that fails leaves its host as it was and the next host
// is handled all the same.
//
// Registry text chooses where files are copied and deleted, so before any
// file is touched a host's `location` must name an absolute, existing
// folder without ".." parts that holds the sub-folder the family expects
// ("support", "bin" or "Modules"); a host that fails this is left alone.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/cad_hosts.h"

namespace sparvik::brisgate {

// Registry lists are walked up to their stored count, but never further:
// a damaged count of 0xFFFFFFFF would mean four billion reads.
inline constexpr uint32_t kMaxListCount = 1000;

class BrisgateModel {
public:
    // sourceDir: where the shipped files are (the program's own folder).
    explicit BrisgateModel(std::filesystem::path sourceDir);

    // Fills the four lists in the order AutoCAD, CAXA module, plug-in,
    // ZWCAD, and ticks exactly the boxes of the installations found.
    void DetectAll();
    // True when the box stands for an installation that was found (its box
    // is enabled).
    bool BoxFound(int box) const;

    // With m_checks holding the user's ticks: installs into the ticked
    // hosts and removes from the unticked ones, family after family.
    void ApplyChoice();

    void InstallAutoCad(CadHostEntry& entry);
    void RemoveAutoCad(CadHostEntry& entry);
    void InstallZwcad(CadHostEntry& entry);
    void RemoveZwcad(CadHostEntry& entry);
    void InstallCaxaModule(CadHostEntry& entry);
    void RemoveCaxaModule(CadHostEntry& entry);
    void InstallPlugin(CadHostEntry& entry);
    void RemovePlugin(CadHostEntry& entry);

    std::array<int, kBoxCount> m_checks{};
    std::vector<CadHostEntry> m_autoCadHosts;
    std::vector<CadHostEntry> m_caxaHosts;
    std::vector<CadHostEntry> m_pluginHosts;
    std::vector<CadHostEntry> m_zwcadHosts;

private:
    bool CopyShipped(const char* sourceName, const std::string& target) const;

    std::filesystem::path m_sourceDir;
};

// A host path as the host stores it (CP936, '\' between parts) as a path of
// this file system; a trail byte equal to '\' stays.
std::filesystem::path HostPathToFs(std::string_view hostPath);

}  // namespace sparvik::brisgate
