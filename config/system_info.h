// The workshop's configuration and the program's shared state: the device
// layouts with their device records, the selection, the built-in virtual
// device, folders and suffix lists, alarms, colours, the system process
// library, the calibration block, the system log and the send queues of
// the device link. The UI thread owns it; nothing here has a lock.
//
// Other parts of the program read some of these fields under other names:
//   m_importFolder / m_exportFolder        -> m_strImportFolder / m_strSaveFolder
//   m_lastImportFolder                     -> m_strLastImportFolder
//   m_autoCaptureNew                       -> m_bAutoCapture
//   m_ignoreDrawingColours                 -> m_bNoDrawingColours
//   m_largeArcRadiusM / m_arcSegmentLen    -> m_nArcConvertRadius / m_nSegmentLength
//   m_maxJoinGap / m_sharpCornerAngle      -> m_dJoinGap / m_dCornerAngle
//   m_warnTrackingEdit                     -> m_bShowTrackingHint
//   view background / trace background     -> m_clrTrackView / m_clrMonitorView
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/cut_parameters.h"  // kCalBlockSize: the block the cut calculation reads
#include "config/device_info.h"
#include "config/process_library_file.h"
#include "config/log_file.h"
#include "config/message_item.h"
#include "config/message_sink.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {

class ArchiveReader;
class ArchiveWriter;
struct ProcessLibraryTable;

using COLORREF = uint32_t;  // 0x00BBGGRR

// A window rectangle as the configuration stores it: left, top, right,
// bottom, four i32.
struct StoredRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const StoredRect&, const StoredRect&) = default;
};

struct ProgramFolderEntry {
    std::string m_strName;  // shown in the folder tree
    std::string m_strPath;
    intptr_t m_hTreeItem = 0;  // the folder tree's item; the UI sets it
    friend bool operator==(const ProgramFolderEntry& a, const ProgramFolderEntry& b) {
        return a.m_strName == b.m_strName && a.m_strPath == b.m_strPath;
    }
};

struct ControllerId {
    int32_t low = 0, high = 0;
    friend bool operator==(const ControllerId&, const ControllerId&) = default;
};

struct FileCacheEntry {
    std::string path;  // as given (CP936); ordered by its upper-case form
    std::string text;
    uint64_t lastUse = 0;  // for evicting the least recently used text
};

// A named list of device records. Records are held by pointer so that their
// address stays while the list changes: tiles, views and dialogs keep it.
class ConfigSaveWorker;

class CDeviceLayout {
public:
    CDeviceLayout() = default;
    // A copy holds fresh records that received the source's records through
    // the device copy operation (settings, not run state).
    CDeviceLayout(const CDeviceLayout& other) { *this = other; }
    CDeviceLayout& operator=(const CDeviceLayout& other);

    void Serialize(ArchiveWriter& ar, SharedElementSets* setCopies = nullptr) const;
    // Reads the layout stored by a file of this version; tickShift rebases
    // the devices' job start ticks. A device count above maxDevices, or one
    // the bytes left cannot hold, throws ArchiveError before allocating.
    void Serialize(ArchiveReader& ar, uint32_t version, int32_t tickShift, size_t maxDevices = kMaxLayoutDevices);

    // Layouts and the devices in each are chosen by a byte (the selected
    // pairs), and no workshop runs more machines than kMaxDevices; a file
    // naming more is damaged.
    static constexpr size_t kMaxLayouts = 256;
    static constexpr size_t kMaxLayoutDevices = 256;
    static constexpr size_t kMaxDevices = 4096;

    std::string m_strName;
    std::vector<std::unique_ptr<CDeviceInfo>> m_arrDevices;
};

// Every value the configuration file stores, apart from the layouts. Held
// as a base so that a load can read into a staging copy and take it over
// only when the whole file was good.
struct SystemFileSettings {
    int32_t m_nReserved1 = 0;
    int32_t m_bShowGraphics = 0;
    int32_t m_nFileViewMode = 0;
    int32_t m_bSortByName = 0;
    std::string m_strCurrentFile;
    int32_t m_nViewOption = 0;
    int32_t m_bMainLayoutFlag = 1;
    int32_t m_nSplitterX = 0;
    std::array<StoredRect, 6> m_rcWindows{};
    int32_t m_nReserved7 = 0, m_nReserved8 = 0;
    uint8_t m_nNetworkNo = 255;
    uint8_t m_nReserved6 = 255;
    double m_dReserved = 0.0;
    uint16_t m_nReserved5 = 0;
    int32_t m_nSplitBottom1 = 0;
    int32_t m_nSplitBottom2 = 10000;
    std::string m_strReservedText;
    int32_t m_bAutoCapture = 0;
    int32_t m_bSystemLog = 0;
    std::vector<ProgramFolderEntry> m_arrFolderLinks;
    std::vector<std::string> m_arr3BSuffixes, m_arr4BSuffixes, m_arrIsoSuffixes;
    std::vector<ControllerId> m_arrControllerIds;
    int32_t m_nReserved4 = 0;
    std::string m_strReserved1;
    std::string m_strImportFolder, m_strSaveFolder, m_strLogFolder;
    std::string m_strFtpFolder;
    int32_t m_bDeviceLogSubfolder = 1;
    int32_t m_nFtpPort = 21;
    int32_t m_nFtpTimeout = 5;
    int32_t m_bFtpEnabled = 1;
    std::string m_strReserved2, m_strReserved3;  // phone text, owner text
    std::array<double, 3> m_dViewAnglesA{};
    std::array<double, 3> m_dViewAnglesB{};
    int32_t m_nArcConvertRadius = 10;
    int32_t m_nSegmentLength = 10;
    uint8_t m_nAlarmCount = 3;
    std::string m_strPauseAlarm = Cp936(u8"请注意|进入暂停状态");
    std::string m_strFinishAlarm = Cp936(u8"请注意|加工完成");
    std::string m_strFaultAlarm = Cp936(u8"请注意|出现故障");
    int32_t m_bCleanExit = 0;
    int32_t m_nExitTick = 0;
    int32_t m_nReserved2 = 0;
    std::string m_strVoice;
    uint64_t m_ftSaved = 0;  // system time of the last save, 100 ns since 1601
    uint32_t m_nSavedTick = 0;
    int32_t m_nUiOption = 0;
    COLORREF m_clrDeviceArea = 12698049;
    COLORREF m_clrTrackView = 0;
    COLORREF m_clrTrackLine = 8192255;
    COLORREF m_clrTrackLineAlt = 65535;
    COLORREF m_clrMonitorView = 0;
    COLORREF m_clrMonitorCode = 12698049;
    COLORREF m_clrMyPrograms = 12698049;
    COLORREF m_clrProgramList = 12698049;
    COLORREF m_clrProgramText = 12698049;
    COLORREF m_clrProgramView = 0;
    double m_dJoinGap = 0.03;
    double m_dCornerAngle = 0.78539816339744830962;  // pi / 4
    int32_t m_bNoDrawingColours = 0;

    friend bool operator==(const SystemFileSettings&, const SystemFileSettings&) = default;
};

// What the core asks the UI to do with one device tile.
struct PanelAction {
    int layout = -1, device = -1;
    bool create = false;  // no tile yet: create one with controlId
    int controlId = 0;
    StoredRect rect;      // where the tile goes
    bool visible = false;
};

// The main window's side of an arrangement: its device area, the offset of
// the layout area when m_nUiOption shifts the tiles, and the shown layout.
struct DeviceAreaInfo {
    StoredRect area;
    int32_t shiftX = 0, shiftY = 0;
    int shownLayout = -1;
};

struct PanelArrangement {
    int32_t result = 1;
    std::vector<PanelAction> actions;               // in device order
    std::vector<std::pair<int, int>> hidePanels;    // tiles of the layout shown before
    int shownLayout = -1;                           // the layout shown afterwards
};

inline constexpr uint32_t kConfigMagic = 0x2099829Cu;
inline constexpr uint32_t kConfigVersion = 244;
// Files of older versions are refused like newer ones (the fallback follows).
inline constexpr uint32_t kConfigOldestVersion = 101;
inline constexpr const char* kConfigFileName = "sysset.dat";
inline constexpr const char* kConfigBackupName = "sysset.bak";
inline constexpr const char* kCalibrationFileName = "calpara.pra";
inline constexpr int kFirstPanelId = 100001;
inline constexpr int32_t kMinPanelHeight = 44;

// Sum of the bytes from offset 12 to the end, as the file header stores it.
uint32_t ConfigByteSum(const std::vector<uint8_t>& file);
// Sum of n bytes, as ConfigByteSum adds them.
uint32_t SumOfBytes(const uint8_t* p, size_t n);
// True when the file is at least 12 bytes and its checksum word matches.
bool CheckConfigSum(const std::filesystem::path& path);

class CSystemInfo : public SystemFileSettings {
public:
    CSystemInfo();
    ~CSystemInfo();
    CSystemInfo(const CSystemInfo&) = delete;
    CSystemInfo& operator=(const CSystemInfo&) = delete;

    // A fresh configuration: one layout "布局1" with the device "1号设备",
    // the folder link "我的程序" and the standard suffix lists.
    void SetDefaults();

    // Reads the configuration file, else "sysset.bak", else makes the
    // defaults; 1 when a file was read. Messages go to the message sink.
    int Load();
    // backupOnly 0 writes the configuration file, 1 copies it to
    // "sysset.bak". Both replace the file in one step; false when the file
    // could not be written, and the previous file is then unchanged.
    bool Save(int backupOnly);

    void SerializeBody(ArchiveWriter& ar) const;
    // Reads a body of this version into the object; throws ArchiveError
    // when it ends early or holds impossible counts.
    void SerializeBody(ArchiveReader& ar, uint32_t version);
    // The whole file image: header, checksum and body.
    std::vector<uint8_t> MakeFileImage() const;
    // The same file in two steps. The snapshot takes what the file needs
    // (the UI thread's part: the settings stored at once, the device
    // programs shared, never copied); the file is then written from it on
    // any thread, piece by piece straight from the shared programs, with no
    // image of the whole file in memory.
    struct FileSnapshot {
        std::vector<uint8_t> bytes;  // the image without the element sets
        SharedElementSets sets;
        // The whole image in memory.
        std::vector<uint8_t> Assemble() const;
        // Writes the image to out, its checksum last.
        bool WriteTo(FileOut& out) const;
        // Replaces the file at path with the image in one step, keeping its
        // mode and owner (0600 when new).
        bool WriteFile(const std::filesystem::path& path, SaveRefusal* refusal = nullptr) const;
    };
    FileSnapshot MakeFileSnapshot() const;

    // Save(0) by a worker from a snapshot taken now. done hears, on the
    // worker's thread, whether the file was written; the owner hands that
    // back to this object's thread and calls FinishBackgroundSave there.
    // Saves are written in the order they were asked for; Save waits for
    // those in flight first.
    void SaveInBackground(std::function<void(bool)> done);
    // A failed save is shown at once (once until a save succeeds again); the
    // next change saves everything again.
    void FinishBackgroundSave(bool ok);
    void WaitForBackgroundSave();

    // The configuration file exists but could not be read (permissions, an
    // I/O error): it is not saved over in this run.
    // The configuration file is there but was not read (no permission, an
    // I/O error, or a file of a newer version, MainFileNewer): this run does
    // not save over it.
    bool MainFileUnreadable() const { return m_bMainFileUnreadable; }
    bool MainFileNewer() const { return m_bMainFileNewer; }
    // Why the last Save(0) wrote nothing (CP936), empty after a good one.
    const std::string& LastSaveProblem() const { return m_strLastSaveProblem; }
    // Writes the configuration to another file (mode 0600 when new).
    bool SaveTo(const std::filesystem::path& path);
    // The configuration file could not be read: the saves of this run go to
    // the file chosen instead, written at once. False (and nothing changed)
    // when it could not be written or names the unreadable file itself.
    bool SaveRunTo(const std::filesystem::path& path);
    // Where Save(0) writes: the configuration file, or the one SaveRunTo chose.
    std::filesystem::path SavePath() const;
    // Removes what saves killed half-way left behind in the folders the
    // station saves to: temporary files of processes that are gone.
    void RemoveStaleSaves();

    // Never null: a pair out of range gives the virtual device.
    CDeviceInfo* GetDevice(int layout, int device);
    const CDeviceInfo* GetDevice(int layout, int device) const;
    CDevicePanel* GetDevicePanel(int layout, int device) const;
    bool IsRealDevice(int layout, int device) const;

    int SelectedPanelsTop() const;
    int SelectedPanelsLeft() const;
    int SelectedPanelsRight() const;
    int SelectedPanelsBottom() const;
    static uint16_t SelectedPair(int layout, int device) {
        return static_cast<uint16_t>((layout & 0xFF) | ((device & 0xFF) << 8));
    }
    static int PairLayout(uint16_t pair) { return pair & 0xFF; }
    static int PairDevice(uint16_t pair) { return pair >> 8; }

    // Works out the tiles: layout < 0 prepares a hidden tile for every
    // device (the first arrangement after loading); otherwise shows the
    // tiles of that layout. The UI applies the actions: it creates each
    // tile, stores it in the record's m_pPanel, moves a tile only when its
    // rectangle changed, and pushes the task extents (PushViewExtents) of
    // the devices whose m_bViewFitPending this sets.
    PanelArrangement ArrangeDevicePanels(int layout, const DeviceAreaInfo& main);

    // Reopens the log of every logging device (the new day's file).
    void RefreshDevices();
    // Closes the device's log and, when logging is on and the device can be
    // reached (network or serial mode, or an assigned address), opens it
    // again under the given name.
    void ReopenDeviceLog(CDeviceInfo& device, const std::string& name, bool on, int mode, uint8_t address);
    // (Re)opens the system log in its daily folder when it is on.
    void OpenSystemLog();
    // Where the logs go: m_strLogFolder, or the program's "LOG" folder
    // while that is empty.
    std::string LogFolder() const;
    // The midnight job: empties the file cache, starts the new day's system
    // and device logs, and returns the milliseconds to the next run.
    uint32_t DailyRollOver();

    // File text cache. Mode 0 refresh, 1 get (reading the file when needed),
    // 2 forget. Returns the entry's index, -1 when absent (modes 0, 2), 0
    // after forgetting.
    int FindName(const std::string& path, int mode);
    // Drops least recently used texts while the cache is over its bound,
    // never the entry at keep; keep's index afterwards.
    int EvictKnownFiles(int keep);

    int IsExtendedLink() const { return (m_nLinkVersion > 5 || m_nLinkModel != 1) ? 1 : 0; }

    // Picks the calibration block: "calpara.pra" when it is newer than the
    // built-in one and usable, else the built-in block.
    void LoadCalPara();
    static const std::array<uint8_t, kCalBlockSize>& BuiltInCalBlock();

    void SetMessageSink(IMessageSink* sink) { m_pMessageSink = sink; }

    static std::filesystem::path MainFilePath();
    static std::filesystem::path BackupFilePath();

    // ---- fields that are not stored -------------------------------------
    uint32_t m_nMagic = 0;
    uint32_t m_nVersion = 0;
    int32_t m_bLayoutEditMode = 0;
    int32_t m_nPanelIdCounter = 0;
    int32_t g_nextSeq = 0;
    std::string m_strControllerInfo;
    int32_t m_nLinkOption = 1;
    uint8_t m_nLinkVersion = 0, m_nLinkModel = 0;
    std::string m_strInfoText;
    int32_t m_nLastLayout = 0, m_nLastDevice = 0;
    CLogFile m_sysLog;
    // Lines for the system log found while the configuration was read
    // (before the log opens); OpenSystemLog writes them.
    std::vector<std::string> m_arrPendingLogLines;
    // What reading the device records replaced, as lines for the log.
    void TakeReadNotes();
    std::vector<std::unique_ptr<CDeviceLayout>> m_arrLayouts;
    std::vector<uint16_t> m_arrSelected;
    std::vector<std::string> m_arrWatchList;
    std::vector<CMessageItem> g_wireQueue;
    std::vector<uint16_t> g_pendingDevices;
    std::vector<CMessageItem> g_systemQueue;
    std::vector<FileCacheEntry> m_arrKnownFiles;
    // The texts of the file cache together stay below this many bytes: the
    // least recently used entries go first.
    size_t m_nKnownFilesByteLimit = size_t{64} << 20;
    uint64_t m_nKnownFilesClock = 0;
    std::string m_strLastImportFolder, m_strLastSaveFolder;
    // The system process library ("art.lib"); a table of its own on the
    // heap, so the object stays small and the address stays for the life of
    // the configuration.
    ProcessLibraryTable& m_processLib;
    // The tables of every library file in use, the system table among them.
    ProcessLibraryStore m_processLibs{m_processLib};
    std::array<uint8_t, kCalBlockSize> m_calFile{};
    const uint8_t* m_pCalBlock = nullptr;
    int32_t m_bFtpRunning = 0;
    std::array<double, 3> m_dViewAnglesC{};
    int32_t m_bMainFileFailed = 0;
    int32_t m_bAlarmEnabled = 1;
    CDeviceInfo m_virtualDevice;
    int32_t m_nTickShift = 0;
    int32_t m_bShowTrackingHint = 1;
    int32_t m_bRuntimeOption = 1;
    int32_t m_bJustSaved = 0;

    // Element sets whose stored body is at least this long are not read by
    // Load: their bodies stay in the file's bytes (CEntityData::
    // m_pStoredBody) for ReadStoredBodies; SIZE_MAX reads everything at once.
    static constexpr size_t kDeferBodyBytes = size_t(1) << 20;
    size_t m_nDeferBodyBytes = kDeferBodyBytes;
    // The device program sets left to read, current device's first.
    struct PendingSet {
        int layout = -1, device = -1;
        std::shared_ptr<const StoredSetBody> body;
    };
    std::vector<PendingSet> PendingSets(int firstLayout, int firstDevice) const;
    // Takes a body read on a worker into the set still waiting for it;
    // false (nothing changed) when no set waits for that body any more (it
    // was replaced meanwhile). layout and device receive where it went.
    bool TakeStoredBody(const std::shared_ptr<const StoredSetBody>& body, StoredSetContent&& content, int& layout,
                        int& device);
    // Copies the configuration file as Load read it to "sysset.bak" on the
    // save worker; false when there is nothing to copy. done as for
    // SaveInBackground.
    bool SaveBackupInBackground(std::function<void(bool)> done);

private:
    std::unique_ptr<ProcessLibraryTable> m_pProcessLibStore;
    // The writer of background saves; null until the first one.
    std::unique_ptr<ConfigSaveWorker> m_pSaveWorker;

    // Newer: written by a later version of the program, whose layout this
    // one does not know.
    enum class ReadResult { Ok, Missing, Unreadable, Bad, Newer };
    ReadResult ReadFile(const std::filesystem::path& path);
    // A copy of a file that failed its check, beside it as
    // <name>.damaged-<date>, made before anything is written over it; empty
    // when it could not be made.
    static std::filesystem::path KeepDamaged(const std::filesystem::path& file);
    void ShowMessage(const char8_t* text);

    IMessageSink* m_pMessageSink = nullptr;
    bool m_bMainFileMissing = false;
    bool m_bMainFileUnreadable = false;  // or newer: never saved over
    bool m_bMainFileNewer = false;
    bool m_bSaveFailureShown = false;
    std::string m_strLastSaveProblem;
    std::filesystem::path m_runSavePath;  // empty: the configuration file
    // The configuration file's bytes as Load read them (main file only).
    std::shared_ptr<const std::vector<uint8_t>> m_pReadFile;
};

// The device's log, made when the record has none yet.
CLogFile& DeviceLog(CDeviceInfo& device);

// The file-name part used for a device's log: the device name with path
// separators, control characters and names that would leave the log
// folder replaced, so that a name never reaches outside it.
std::string LogNameComponent(const std::string& deviceName);

}  // namespace sparvik
