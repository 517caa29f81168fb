/*
 * Turns a DXF or DAT file, CAD exchange text or a program into an ImportedDrawing and runs that
 * work on the canvas drawing's worker slot. Each start joins a finished worker, puts a fresh
 * result in m_pending and lets the worker fill it, build the pick grid and post
 * kImportDoneCommand. The receiver then calls Take, which joins the worker before moving the
 * result out, and InstallImportedDrawing moves the elements into a cleared drawing. Until then the
 * canvas keeps its old elements, because the worker fills only the pending result. A failed read
 * leaves a status other than Ok and no elements.
 */
#include "programming/drawing_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <fstream>
#include <numbers>
#include <system_error>

#include "core/file_read.h"
#include "core/program_loader.h"
#include "platform/codepage.h"
#include "programming/cad_exchange.h"
#include "programming/dat_reader.h"

namespace sparvik {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kClosedArcGap = 0.0015;  // |sweep - 2 pi| x radius below it: a full circle
constexpr size_t kMinDatBytes = 6;

// Changes only the bytes a to z, so the result does not depend on the locale and bytes above 0x7F
// pass through unchanged.
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The whole file, or nothing when it is not a readable regular file of at
// most kMaxProgramBytes.
bool ReadWhole(const std::filesystem::path& file, std::string& bytes) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable path from throwing on the worker; it
    // simply counts as not regular.
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kMaxProgramBytes) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives fewer bytes than asked for and is refused,
    // so a parser never sees the zero padding left by resize.
    if (static_cast<size_t>(in.gcount()) != size) return false;
    return true;
}

// Gate for elements copied from a program: each coordinate must be finite and within
// kMaxCoordinate. A line is judged by its ends and length alone, since its centre, radius and
// angles carry no meaning.
bool InsideCoordinates(const PathElement& e) {
    auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) <= DrawingBuilder::kMaxCoordinate; };
    if (!ok(e.start.x) || !ok(e.start.y) || !ok(e.end.x) || !ok(e.end.y) || !std::isfinite(e.length)) return false;
    if (e.kind == kKindLine) return true;
    return ok(e.centre.x) && ok(e.centre.y) && ok(e.radius) && std::isfinite(e.sweep) && std::isfinite(e.startAngle);
}

}  // namespace

DrawingFileKind KindOfDrawingFile(const std::filesystem::path& file) {
    // extension() keeps the dot, which is cut off before the comparison. A name without a dot
    // gives an empty extension and ends up as Other.
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    ext = UpperAscii(ext);
    if (ext == "DXF") return DrawingFileKind::Dxf;
    if (ext == "DAT") return DrawingFileKind::Dat;
    if (ext == "3B" || ext == "TLC") return DrawingFileKind::Program;
    return DrawingFileKind::Other;
}

ImportedDrawing ReadDrawingFile(const std::filesystem::path& file, DrawingFileKind kind,
                                const DrawingImportSettings& settings, std::stop_token stop) {
    // The status starts as Unreadable, so the early returns below for a wrong kind or a failed
    // read need not set it.
    ImportedDrawing result;
    result.file = file;
    result.drawing->ResetBounds();
    if (kind != DrawingFileKind::Dxf && kind != DrawingFileKind::Dat) return result;
    std::string bytes;
    if (!ReadWhole(file, bytes)) return result;

    DrawingBuilder builder(*result.drawing, settings);
    builder.SetStopToken(stop);
    if (kind == DrawingFileKind::Dat) {
        // The raw size is tested before the cut at the first zero byte: "L0,0\n" has 5 bytes and
        // is too short, while "L0,0\r\n" has 6 and is parsed.
        if (bytes.size() < kMinDatBytes) {
            result.status = DrawingReadStatus::TooShort;
            return result;
        }
        const size_t nul = bytes.find('\0');
        // Without a zero byte, find gives npos and substr takes the whole text.
        ParseDatText(std::string_view(bytes).substr(0, nul), builder);
        // Overflow is asked first, so a drawing that is both too large and cancelled reports
        // TooLarge. Both must be asked after parsing, because ParseDatText returns no status here.
        result.status = builder.Overflowed() ? DrawingReadStatus::TooLarge
                        : builder.PollStop() ? DrawingReadStatus::Cancelled
                                             : DrawingReadStatus::Ok;
    } else {
        result.status = ReadDxfText(bytes, builder);
    }
    if (!result.Ok()) {
        // Nothing of a failed import is kept.
        result.drawing->m_arrElements.clear();
        // clear() keeps the capacity, which can be large after an overflow, so the memory is asked
        // back as well.
        result.drawing->m_arrElements.shrink_to_fit();
        result.drawing->ResetBounds();
        return result;
    }
    // Duplicates are marked before the endpoint records are built, so the index is made from the
    // elements in their final state.
    MarkDuplicateCircles(result.drawing->m_arrElements);
    result.endpointIndex = BuildEndpointRecords(result.drawing->m_arrElements);
    return result;
}

// Checks and reads through one descriptor, so the file that passed the size and type test is the
// file that is read. The caller's text is replaced only on success.
bool ReadCadExchangeFile(const std::filesystem::path& file, std::string& text) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the S_ISREG test then
    // turns the pipe away. O_NOFOLLOW makes the open fail when the last path component is a
    // symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) <= kMaxCadExchangeBytes;
    if (ok) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        // read may return less than asked for, so the loop goes on from got. A call interrupted by
        // a signal is repeated. Bytes appended after fstat are not read, as the buffer keeps the
        // size seen then.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);  // a file cut short meanwhile gives what it holds
        text = std::move(bytes);
    }
    ::close(fd);
    return ok;
}

ImportedDrawing ParseCadExchangeDrawing(std::string_view text, const DrawingImportSettings& settings,
                                       std::stop_token stop) {
    ImportedDrawing result;
    result.cadExchange = true;
    result.file = kCadExchangeFileName;
    result.drawing->ResetBounds();
    DrawingBuilder builder(*result.drawing, settings);
    builder.SetStopToken(stop);
    // The parser hands back the drawing name, not a status; success is worked out from the builder
    // afterwards. A failed parse therefore still carries cadExchange and whatever name was
    // returned.
    result.cadName = ParseCadExchange(text, builder);
    result.status = builder.Overflowed() ? DrawingReadStatus::TooLarge
                    : builder.PollStop() ? DrawingReadStatus::Cancelled
                                         : DrawingReadStatus::Ok;
    if (!result.Ok()) {
        result.drawing->m_arrElements.clear();
        result.drawing->m_arrElements.shrink_to_fit();
        result.drawing->ResetBounds();
        return result;
    }
    MarkDuplicateCircles(result.drawing->m_arrElements);
    result.endpointIndex = BuildEndpointRecords(result.drawing->m_arrElements);
    return result;
}

namespace {
// The canvas's spatial index of a finished drawing: built here rather than
// on the window's thread when the drawing arrives.
void BuildGrid(ImportedDrawing& imported, const std::stop_token& stop) {
    // A failed or cancelled import gets no grid. The grid is built after the result was assigned
    // to the pending object, so it is made from the elements that are handed over.
    if (imported.Ok() && !stop.stop_requested()) imported.grid.Build(imported.drawing->m_arrElements);
}
}  // namespace

bool DrawingImport::StartCadExchange(CEntityData& drawing, std::string text, const DrawingImportSettings& settings,
                                     Post post) {
    if (drawing.WorkerRunning()) return false;
    // The slot is free here but may still hold a finished thread, which has to be joined before a
    // new one starts.
    drawing.WaitWorker();
    // The worker shares ownership of the result, so the object stays alive for it even if
    // m_pending is dropped or replaced first.
    auto pending = std::make_shared<ImportedDrawing>();
    m_pending = pending;
    drawing.StartWorker([pending, text = std::move(text), settings, post = std::move(post)](std::stop_token stop) {
        *pending = ParseCadExchangeDrawing(text, settings, stop);
        BuildGrid(*pending, stop);
        // A cancelled worker stays silent, so a canvas that is closing normally gets no command.
        // An empty Post is allowed and skipped.
        if (!stop.stop_requested() && post) post(kImportDoneCommand);
    });
    return true;
}

bool DrawingImport::Start(CEntityData& drawing, const std::filesystem::path& file, DrawingFileKind kind,
                          const DrawingImportSettings& settings, Post post) {
    if (drawing.WorkerRunning()) return false;
    // Program and Other are turned away before anything changes, so a result still waiting in
    // m_pending survives such a call.
    if (kind != DrawingFileKind::Dxf && kind != DrawingFileKind::Dat) return false;
    // A finished worker of an earlier import is joined before the slot is reused.
    drawing.WaitWorker();
    auto pending = std::make_shared<ImportedDrawing>();
    m_pending = pending;
    drawing.StartWorker([pending, file, kind, settings, post = std::move(post)](std::stop_token stop) {
        *pending = ReadDrawingFile(file, kind, settings, stop);
        BuildGrid(*pending, stop);
        if (!stop.stop_requested() && post) post(kImportDoneCommand);
    });
    return true;
}

bool DrawingImport::StartProgram(CEntityData& drawing, const std::filesystem::path& file,
                                 const NcSuffixLists& suffixes, Post post) {
    if (drawing.WorkerRunning()) return false;
    drawing.WaitWorker();
    auto pending = std::make_shared<ImportedDrawing>();
    // Progress() reads this counter on another thread while the worker stores to it, hence the
    // atomic. The worker's own shared pointer keeps it valid after Take has reset m_progress.
    auto progress = std::make_shared<std::atomic<int>>(0);
    m_pending = pending;
    m_progress = progress;
    drawing.StartWorker([pending, progress, file, suffixes, post = std::move(post)](std::stop_token stop) {
        *pending = ReadProgramAsDrawing(file, suffixes, stop, progress.get());
        BuildGrid(*pending, stop);
        if (!stop.stop_requested() && post) post(kImportDoneCommand);
    });
    return true;
}

std::optional<ImportedDrawing> DrawingImport::Take(CEntityData& drawing) {
    if (!m_pending) return std::nullopt;
    // The command is posted from inside the worker, which may not have returned yet. Joining it
    // ends its use of the result, so the move below cannot race with it.
    drawing.WaitWorker();
    std::shared_ptr<ImportedDrawing> pending = std::move(m_pending);
    m_pending.reset();
    m_progress.reset();
    return std::move(*pending);
}

// Moves only elements and extents, so the grid, names and flags stay in imported for the caller.
// The extents are copied rather than worked out again, so they must belong to these elements.
std::vector<EndpointRecord> InstallImportedDrawing(ImportedDrawing&& imported, CEntityData& drawing) {
    drawing.m_arrElements = std::move(imported.drawing->m_arrElements);
    drawing.m_dMaxX = imported.drawing->m_dMaxX;
    drawing.m_dMaxY = imported.drawing->m_dMaxY;
    drawing.m_dMinX = imported.drawing->m_dMinX;
    drawing.m_dMinY = imported.drawing->m_dMinY;
    drawing.m_dMaxZ = imported.drawing->m_dMaxZ;
    drawing.m_dMinZ = imported.drawing->m_dMinZ;
    return std::move(imported.endpointIndex);
}

std::string ImportFailureMessage(const std::filesystem::path& file) {
    return Cp936(u8"图形文件读取失败") + "\n" + PathToCp936(file.filename());
}

std::string ImportFailureMessage(const std::filesystem::path& file, DrawingReadStatus status) {
    std::string text = ImportFailureMessage(file);
    // Only TooLarge adds a line with the limits. The digits from to_string are ASCII and so are
    // the same bytes in CP936.
    if (status == DrawingReadStatus::TooLarge)
        text += "\n" + Cp936(u8"图形过大：最多") + std::to_string(DrawingBuilder::kMaxElements) + Cp936(u8"个元素，大圆弧最多转换为") +
                std::to_string(DrawingBuilder::kMaxChordsTotal) + Cp936(u8"条线段");
    return text;
}

std::string ImportFailureTitle() { return Cp936(u8"错误提示"); }

std::string ExportFailureTitle() { return Cp936(u8"出错"); }

std::string DrawingNameFromPath(std::string_view path) {
    std::string_view name = Cp936FileName(path);
    // A plain byte search for the dot is enough, since trail bytes in CP936 start at 0x40 and '.'
    // is 0x2E. "flange.v2.DXF" gives "flange.v2".
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string WithDxfSuffix(const std::string& name) {
    // The length test comes first because size() - 4 would wrap around for a shorter name.
    if (name.size() >= 4 && UpperAscii(name.substr(name.size() - 4)) == ".DXF") return name;
    return name + ".DXF";
}

bool ProgramUsableAsDrawing(const CEntityData& program) {
    // Equal Z extents mean the program has no depth. The comparison is exact, so even a tiny
    // difference in Z refuses it.
    return program.m_bHasFeed == 0 && program.m_dMaxZ == program.m_dMinZ;
}

void CopyProgramAsDrawing(const CEntityData& program, CEntityData& drawing) {
    drawing.CopyDisplaySettings(program);
    // Divisor from the program's unit to millimetres: a program in micrometres with x = 10000
    // gives 10. Only lengths are divided; angles and sweeps stay as they are.
    const double d = program.m_bUnitMM ? 1.0 : 1000.0;
    // CopyDisplaySettings has brought the program's extents along, still in its own unit, so they
    // are scaled in place.
    drawing.m_dMaxX /= d;
    drawing.m_dMaxY /= d;
    drawing.m_dMinX /= d;
    drawing.m_dMinY /= d;
    for (const PathElement& source : program.m_arrElements) {
        // Kind 0 records carry no geometry; kinds 3 and up are not moves of a cut.
        if (source.kind < kKindLine || source.kind >= kKindCircle || source.moveFlags != 0) continue;
        PathElement e = source;
        // The sign of the sweep is dropped, so both directions can close. The gap is measured
        // along the arc before scaling, in the program's unit: an angle of 0.0001 short of a full
        // turn at radius 10 is 0.001 and becomes a circle, at radius 20 it is 0.002 and stays an
        // arc.
        if (e.kind == kKindArc && std::fabs(std::fabs(e.sweep) - kTwoPi) * e.radius < kClosedArcGap)
            e.kind = kKindCircle;
        e.sourceId = -2;
        e.sideBits = 0;
        e.start.x /= d;
        e.start.y /= d;
        e.end.x /= d;
        e.end.y /= d;
        if (e.kind != kKindLine) {
            e.centre.x /= d;
            e.centre.y /= d;
            e.radius /= d;
        }
        e.length /= d;
        // The same gate as every other way a drawing comes in.
        if (!InsideCoordinates(e)) continue;
        drawing.m_arrElements.push_back(e);
    }
}

ImportedDrawing ProgramAsDrawing(const CEntityData& program, const std::filesystem::path& file) {
    ImportedDrawing result;
    result.file = file;
    result.listProgram = true;
    // Refused before anything is copied, so the result then holds an empty drawing.
    if (!ProgramUsableAsDrawing(program)) {
        result.status = DrawingReadStatus::Refused;
        return result;
    }
    CopyProgramAsDrawing(program, *result.drawing);
    MarkDuplicateCircles(result.drawing->m_arrElements);
    result.endpointIndex = BuildEndpointRecords(result.drawing->m_arrElements);
    result.status = DrawingReadStatus::Ok;
    return result;
}

ImportedDrawing ReadProgramAsDrawing(const std::filesystem::path& file, const NcSuffixLists& suffixes,
                                     std::stop_token stop, std::atomic<int>* progress) {
    auto report = [progress](int percent) {
        if (progress) progress->store(percent);
    };
    // The stages take about these shares of a large program's load.
    constexpr int kRead = 10, kParsed = 70;
    CEntityData program;
    const std::string name = PathToCp936(file.filename());
    // Runs to its end on the calling thread; a stop request is noticed only at the checks after
    // it. Empty text afterwards counts as Unreadable, the default status of failed.
    program.ReadViaTempCopy(name, true, file.parent_path());
    report(kRead);
    ImportedDrawing failed;
    failed.file = file;
    failed.listProgram = true;
    if (program.m_strText.empty()) return failed;
    if (stop.stop_requested()) {
        failed.status = DrawingReadStatus::Cancelled;
        return failed;
    }
    LoadContext context;
    context.suffixes = suffixes;
    context.folder = file.parent_path();
    // Called directly, not through a worker slot of program: this function already runs on the
    // import's worker and needs the parsed elements when the call returns.
    program.LoadThreadProc(context, stop);
    // A stopped parse may have left only part of the elements, so the program is not turned into a
    // drawing.
    if (stop.stop_requested()) {
        failed.status = DrawingReadStatus::Cancelled;
        return failed;
    }
    report(kParsed);
    ImportedDrawing result = ProgramAsDrawing(program, file);
    // Under StartProgram the grid is still to be built at this point, so 100 does not mean that
    // the result can be taken; the posted command does.
    report(100);
    return result;
}

}  // namespace sparvik
