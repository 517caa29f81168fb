// The drawing import as the programming canvas runs it: which files are
// drawings, reading one on the drawing's worker slot into a private set
// with its endpoint index, and handing that over on command 1127; taking a
// program of the file list as a drawing; naming the program after a file.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cam/endpoint_index.h"
#include "core/entity_data.h"
#include "core/pick_grid.h"
#include "core/program_format.h"
#include "programming/drawing_builder.h"
#include "programming/dxf_reader.h"

namespace sparvik {

inline constexpr int kImportDoneCommand = 1127;

// The import dialog's filters (UTF-8, Qt's form). File names on Linux are
// case-sensitive, so each suffix is offered in both cases.
inline constexpr const char* kImportDialogFilter = "DXF文件 (*.dxf *.DXF);;DAT文件 (*.DAT *.dat)";
inline constexpr const char* kExportDialogFilter = "DXF文件 (*.dxf *.DXF)";

enum class DrawingFileKind {
    Dxf,      // read on the worker
    Dat,      // read on the worker
    Program,  // "3B" or "TLC": the canvas is cleared and nothing is loaded
    Other,    // the canvas is cleared and stays empty
};

// By the file's extension, without regard to letter case.
DrawingFileKind KindOfDrawingFile(const std::filesystem::path& file);

// What a finished import hands to the canvas.
struct ImportedDrawing {
    DrawingReadStatus status = DrawingReadStatus::Unreadable;
    std::filesystem::path file;
    // Elements and extents only; held apart so that handing over moves them.
    std::unique_ptr<CEntityData> drawing = std::make_unique<CEntityData>();
    std::vector<EndpointRecord> endpointIndex;
    // The spatial index over the elements, built by the worker too.
    PickGrid grid;
    // A CAD exchange file: its drawing name (the program is named after it).
    bool cadExchange = false;
    std::string cadName;
    // A program of the file list taken as a drawing: its display settings
    // came with it, it is in millimetres, and a program that is no drawing
    // (status Refused) is dropped without a word.
    bool listProgram = false;
    bool Ok() const { return status == DrawingReadStatus::Ok; }
};

// Reads a DXF or DAT file into a fresh drawing with its endpoint index
// (duplicate circles marked). The largest file taken is kMaxProgramBytes.
ImportedDrawing ReadDrawingFile(const std::filesystem::path& file, DrawingFileKind kind,
                                const DrawingImportSettings& settings, std::stop_token stop = {});

// The largest CAD exchange file the station reads.
inline constexpr uintmax_t kMaxCadExchangeBytes = uintmax_t{256} << 20;

// The whole CAD exchange file: only a regular file (not through a symbolic
// link) of at most kMaxCadExchangeBytes; false otherwise.
bool ReadCadExchangeFile(const std::filesystem::path& file, std::string& text);

// Parses the text of a CAD exchange file into a fresh drawing with its
// endpoint index; its drawing name in cadName.
ImportedDrawing ParseCadExchangeDrawing(std::string_view text, const DrawingImportSettings& settings,
                                       std::stop_token stop = {});

// One import at a time on the canvas's drawing. The drawing's worker slot
// runs it, so the drawing's WorkerRunning() is the busy flag the panel
// tests; the worker never touches the drawing's elements. Closing the
// canvas (the drawing's Reset or destruction) cancels and joins it.
class DrawingImport {
public:
    // Posts a command id to the panel; called on the worker thread.
    using Post = std::function<void(int commandId)>;

    // Starts reading a DXF or DAT file; false (nothing started) when the
    // drawing's slot is busy or the kind is not read by a worker. The
    // worker posts kImportDoneCommand as its last act unless cancelled.
    bool Start(CEntityData& drawing, const std::filesystem::path& file, DrawingFileKind kind,
               const DrawingImportSettings& settings, Post post);

    // The same for the text of a CAD exchange file, parsed on the worker
    // from its own copy.
    bool StartCadExchange(CEntityData& drawing, std::string text, const DrawingImportSettings& settings, Post post);

    // The same for a program file of the file list: read and parsed on the
    // worker into a set of its own, then taken as a drawing.
    bool StartProgram(CEntityData& drawing, const std::filesystem::path& file, const NcSuffixLists& suffixes,
                      Post post);
    // How far the running import has come, 0 to 100 (a program's load
    // reports its stages; a drawing file reports 0 until it is done).
    int Progress() const { return m_progress ? m_progress->load() : 0; }
    // On kImportDoneCommand: waits until the worker has returned and hands
    // its result over; empty when no import was started.
    std::optional<ImportedDrawing> Take(CEntityData& drawing);

private:
    std::shared_ptr<ImportedDrawing> m_pending;
    std::shared_ptr<std::atomic<int>> m_progress;
};

// Moves an imported drawing's elements and extents into the canvas's
// drawing (which the canvas has cleared) and returns its endpoint index.
std::vector<EndpointRecord> InstallImportedDrawing(ImportedDrawing&& imported, CEntityData& drawing);

// The box of a drawing file that gave no drawing: "图形文件读取失败" and the
// file name, titled "错误提示"; the box of a failed export is titled "出错"
// (its text is kDxfExportFailedText). CP936.
std::string ImportFailureMessage(const std::filesystem::path& file);
// The same for a read that ended with status: a drawing too large also
// names the limits it broke.
std::string ImportFailureMessage(const std::filesystem::path& file, DrawingReadStatus status);
std::string ImportFailureTitle();
std::string ExportFailureTitle();

// The program name of a file: the part after the last '/' or '\' (a
// trail byte of a double-byte character is not one), cut before its last
// dot when it has one. CP936 in and out.
std::string DrawingNameFromPath(std::string_view path);

// The export's file name: ".DXF" appended unless the name already ends in
// it, in any letter case.
std::string WithDxfSuffix(const std::string& name);

// Command 32849: a program of the file list as a drawing. Not when it has
// an F word or depth.
bool ProgramUsableAsDrawing(const CEntityData& program);
// Copies the program's display settings, extents and its lines and arcs
// with drawing bits 0 into the drawing (cleared by the caller), in mm.
void CopyProgramAsDrawing(const CEntityData& program, CEntityData& drawing);
// A parsed program as an imported drawing with its endpoint index; status
// Refused when it is no drawing (an F word or depth).
ImportedDrawing ProgramAsDrawing(const CEntityData& program, const std::filesystem::path& file);
// Reads and parses a program file (names by the suffix lists) into a set of
// its own and takes it as a drawing; progress (when given) goes from 0 to 100.
ImportedDrawing ReadProgramAsDrawing(const std::filesystem::path& file, const NcSuffixLists& suffixes,
                                     std::stop_token stop = {}, std::atomic<int>* progress = nullptr);

}  // namespace sparvik
