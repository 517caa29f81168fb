/*
 * Writes a drawing as a DXF file through dxflib, in millimetres and with Z at 0. ExportDxf first
 * checks the write permissions, then lets WriteDrawing fill a temporary file beside the target.
 * That file is accepted only if it ends in the EOF group; its bytes are then read back and given
 * to WriteUserFileAtomic, which writes the target. A failure before that last step leaves the
 * target untouched.
 */
#include "programming/dxf_export.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <system_error>

#include <unistd.h>

#include <dxflib/dl_dxf.h>
#include <dxflib/dl_writer_ascii.h>

namespace sparvik {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Its size goes into the head of the linetype table, so a name added here is counted by itself.
const char* const kLinetypes[] = {
    "BYBLOCK",        "BYLAYER",   "CONTINUOUS", "ACAD_ISO02W100", "ACAD_ISO03W100",
    "ACAD_ISO04W100", "ACAD_ISO05W100", "BORDER", "BORDER2",       "BORDERX2",
    "CENTER",         "CENTER2",   "CENTERX2",   "DASHDOT",        "DASHDOT2",
    "DASHDOTX2",      "DASHED",    "DASHED2",    "DASHEDX2",       "DIVIDE",
    "DIVIDE2",        "DIVIDEX2",  "DOT",        "DOT2",           "DOTX2",
};
// These names match the block records written in the TABLES section; a block added here needs its
// record there too.
const char* const kBlocks[] = {"*Model_Space", "*Paper_Space", "*Paper_Space0", "myblock1", "myblock2"};

bool Finite(const PathElement& e) {
    return std::isfinite(e.start.x) && std::isfinite(e.start.y) && std::isfinite(e.end.x) &&
           std::isfinite(e.end.y) && std::isfinite(e.centre.x) && std::isfinite(e.centre.y) &&
           std::isfinite(e.radius) && std::isfinite(e.startAngle) && std::isfinite(e.sweep);
}

// A name beside the target that no other export uses at the same time.
std::filesystem::path TemporaryName(const std::filesystem::path& target) {
    // The process id separates running programs and the counter separates exports within one, also
    // from different threads.
    static std::atomic<unsigned> serial{0};
    std::filesystem::path name = target;
    name += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    return name;
}

// The writer hides its stream: a file is complete when it ends with the
// EOF group that is written last.
bool EndsWithEof(const std::filesystem::path& file) {
    // Opening at the end makes tellg give the file size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    static constexpr std::string_view kTail = "\nEOF\n";
    // A shorter file would make the seek below start before the file's first byte.
    if (size < static_cast<std::streamoff>(kTail.size())) return false;
    in.seekg(size - static_cast<std::streamoff>(kTail.size()));
    char tail[8] = {};
    in.read(tail, static_cast<std::streamsize>(kTail.size()));
    return in && std::string_view(tail, kTail.size()) == kTail;
}

// The order of the calls is the order of the file: header, tables, blocks, entities, objects, EOF.
// Each section and table that is opened has to be closed before the next one begins.
void WriteDrawing(DL_Dxf& dxf, DL_WriterA& dw, const CEntityData& drawing, double distTol) {
    // Leaves the HEADER section open, so the variables below still belong to it until sectionEnd.
    dxf.writeHeader(dw);
    dw.dxfString(9, "$INSUNITS");
    // In DXF, 4 stands for millimetres.
    dw.dxfInt(70, 4);
    dw.dxfString(9, "$GRIDMODE");
    dw.dxfInt(70, 0);
    dw.dxfString(9, "$DIMEXE");
    dw.dxfReal(40, 1.25);
    dw.dxfString(9, "$TEXTSTYLE");
    dw.dxfString(7, "Standard");
    dw.dxfString(9, "$LIMMIN");
    dw.dxfReal(10, 0.0);
    dw.dxfReal(20, 0.0);
    dw.sectionEnd();

    dw.sectionTables();
    dxf.writeVPort(dw);
    dw.tableLinetypes(static_cast<int>(std::size(kLinetypes)));
    for (const char* name : kLinetypes) dxf.writeLinetype(dw, DL_LinetypeData(name, name, 0, 0, 0.0));
    dw.tableEnd();
    dw.tableLayers(1);
    dxf.writeLayer(dw, DL_LayerData("0", 0), DL_Attributes(std::string(""), 250, 100, "CONTINUOUS", 1.0));
    dw.tableEnd();
    // The style entry goes inside its own table head: a reader that checks
    // the TABLES section refuses a STYLE record outside a STYLE table.
    dw.tableStyle(1);
    dxf.writeStyle(dw, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
    dw.tableEnd();
    dxf.writeView(dw);
    dxf.writeUcs(dw);
    dw.tableAppid(1);
    dw.tableAppidEntry(0x12);
    dw.dxfString(2, "ACAD");
    dw.dxfInt(70, 0);
    dw.tableEnd();
    dxf.writeDimStyle(dw, 1.0, 1.0, 1.0, 1.0, 1.0);
    // This form opens the BLOCK_RECORD table and writes the standard records; the two named calls
    // add to it, and the tableEnd after them closes it.
    dxf.writeBlockRecord(dw);
    dxf.writeBlockRecord(dw, "myblock1");
    dxf.writeBlockRecord(dw, "myblock2");
    dw.tableEnd();
    dw.sectionEnd();

    dw.sectionBlocks();
    for (const char* name : kBlocks) {
        dxf.writeBlock(dw, DL_BlockData(name, 0, 0.0, 0.0, 0.0));
        dxf.writeEndBlock(dw, name);
    }
    dw.sectionEnd();

    dw.sectionEntities();
    // One set of attributes serves all entities, so the colours of the elements do not reach the
    // file.
    const DL_Attributes attributes("0", 0, -1, "BYLAYER", 1.0);
    for (const PathElement& e : drawing.m_arrElements) {
        // A damaged element is left out and the export goes on with the rest.
        if (!Finite(e)) continue;
        // An arc whose gap to a full turn is at most distTol along its circumference is written as
        // a circle. With radius 10 and distTol 0.001, that is a sweep within 0.0001 radians of 2
        // pi.
        if (e.kind == kKindLine) {
            dxf.writeLine(dw, DL_LineData(e.start.x, e.start.y, 0.0, e.end.x, e.end.y, 0.0), attributes);
        } else if (e.kind == kKindArc && std::fabs(e.sweep) < kTwoPi - distTol / e.radius) {
            // DXF arcs run counterclockwise from the first angle to the second, so a negative
            // sweep swaps the two ends. Start 270 with sweep 180 ends at 450, written as 90; start
            // 0 with sweep -90 becomes 270 to 0. One correction by 360 is enough while the start
            // angle lies within a single turn.
            double a1, a2;
            if (e.sweep > 0) {
                a1 = e.startAngle * kRadToDeg;
                a2 = (e.startAngle + e.sweep) * kRadToDeg;
                if (a2 > 360.0) a2 -= 360.0;
            } else {
                a1 = (e.startAngle + e.sweep) * kRadToDeg;
                if (a1 < 0.0) a1 += 360.0;
                a2 = e.startAngle * kRadToDeg;
            }
            dxf.writeArc(dw, DL_ArcData(e.centre.x, e.centre.y, 0.0, e.radius, a1, a2), attributes);
        } else if (e.kind == kKindArc || e.kind == kKindCircle) {
            dxf.writeCircle(dw, DL_CircleData(e.centre.x, e.centre.y, 0.0, e.radius), attributes);
        }
    }
    dw.sectionEnd();

    dxf.writeObjects(dw);
    dxf.writeObjectsEnd(dw);
    // Has to stay the last group written, because EndsWithEof takes it as proof of a complete
    // file.
    dw.dxfEOF();
}

}  // namespace

bool ExportDxf(const CEntityData& drawing, double distTol, const std::filesystem::path& path, SaveRefusal* why) {
    SaveRefusal refused = SaveRefusal::None;
    // With no pointer from the caller the reason goes into a local, so the code below can set it
    // without testing for null.
    if (!why) why = &refused;
    *why = SaveRefusal::Failed;
    // The checks of the common writer come first: a read-only file or folder
    // is said as such, not as a failed export.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::is_regular_file(path, ec) && !UserMayWrite(path, false)) {
        *why = SaveRefusal::WriteProtected;
        return false;
    }
    // A bare file name has an empty parent path, which stands for the current folder.
    if (std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec) &&
        !UserMayWrite(path.parent_path().empty() ? "." : path.parent_path(), true)) {
        *why = SaveRefusal::FolderProtected;
        return false;
    }
    const std::filesystem::path temp = TemporaryName(path);
    {
        DL_Dxf dxf;
        // The block ends the writer's life before the file is examined, so nothing is still held
        // back in its buffer. A null writer means that the temporary file could not be opened.
        std::unique_ptr<DL_WriterA> dw(dxf.out(temp.c_str(), DL_Codes::AC1015));
        if (!dw) {
            std::filesystem::remove(temp, ec);
            return false;
        }
        WriteDrawing(dxf, *dw, drawing, distTol);
        dw->close();
    }
    if (!EndsWithEof(temp)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    // The writer's file goes through the common writer, which keeps an old
    // file's mode and owner.
    std::string bytes;
    {
        std::ifstream in(temp, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) bytes.clear();
    }
    // Removed before the target is written, so no temporary file of this function stays behind
    // however the last step ends.
    std::filesystem::remove(temp, ec);
    // The file was seen to end in EOF, so no bytes here means that reading it back failed.
    if (bytes.empty()) return false;
    return WriteUserFileAtomic(path, bytes.data(), bytes.size(), why);
}

}  // namespace sparvik
