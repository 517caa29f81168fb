// Drawing files on the canvas: the import of DXF and DAT drawings on the
// drawing's worker, a program of the file list taken as a drawing, the DXF
// export, and naming the program after the file.
#include <functional>
#include <optional>
#include <utility>

#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/cad_exchange.h"
#include "programming/dxf_export.h"
#include "view/track_view.h"

namespace sparvik {

void CTrackView::RegisterImportCommands() {
    RegisterCommand(kCmdImportDrawing, [this] { OnImportDrawing(); });
    RegisterCommand(kImportDoneCommand, [this] { OnImportDone(); });
    RegisterCommand(kCmdExportDxf, [this] { OnExportDxf(); });
}

bool CTrackView::ImportBusy() const {
    // The worker posts 1127 just before its slot is free: until 1127 is
    // handled a second import would take the first one's place unseen.
    return m_drawing.WorkerRunning() || (m_importPosted && m_importPosted->load());
}

void CTrackView::OnImportDrawing() {
    if (ImportBusy()) return;
    // Unsaved work is saved or given up before a new drawing is chosen.
    if (!m_host.ConfirmDrawingImport()) return;
    std::filesystem::path folder;
    if (m_pSystem) {
        const std::string& last = m_pSystem->m_strLastImportFolder;
        folder = PathFromCp936(last.empty() ? m_pSystem->m_strImportFolder : last);
    }
    const std::filesystem::path file = m_host.OpenFileDialog(kImportDialogFilter, folder);
    if (file.empty()) return;
    if (m_pSystem) m_pSystem->m_strLastImportFolder = PathToCp936(file.parent_path() / "");
    ImportDrawingFile(file);
}

void CTrackView::ImportDrawingFile(const std::filesystem::path& file) {
    if (file.empty() || ImportBusy()) return;
    const DrawingFileKind kind = KindOfDrawingFile(file);
    if (kind != DrawingFileKind::Dxf && kind != DrawingFileKind::Dat) {
        // 3B, TLC and other files load nothing: the canvas is left empty.
        ClearAll();
        return;
    }
    // The old drawing stays until the new one is complete, so a file that
    // gives no drawing loses nothing; the worker fills a set of its own.
    const DrawingImportSettings settings = m_pSystem ? DrawingImportSettings::From(*m_pSystem) : DrawingImportSettings{};
    StartImportWorker([&](DrawingImport::Post post) {
        return m_import.Start(m_drawing, file, kind, settings, std::move(post));
    });
}

bool CTrackView::StartImportWorker(const std::function<bool(DrawingImport::Post)>& start) {
    // Set by the worker's post: until 1127 is handled the import counts as busy.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    TrackViewHost* host = &m_host;
    if (!start([posted, host](int id) {
            posted->store(true);
            host->PostCommand(id);
        }))
        return false;
    m_importPosted = std::move(posted);
    // The canvas shows the loading caption while the worker runs.
    InvalidateView();
    return true;
}

bool CTrackView::StartCadImport(std::string text) {
    if (ImportBusy()) return false;
    const DrawingImportSettings settings = m_pSystem ? DrawingImportSettings::From(*m_pSystem) : DrawingImportSettings{};
    return StartImportWorker([&](DrawingImport::Post post) {
        return m_import.StartCadExchange(m_drawing, std::move(text), settings, std::move(post));
    });
}

void CTrackView::ImportCadExchange() {
    SetToleranceMode(0);
    if (ImportBusy()) return;
    std::string text;
    const std::filesystem::path privateFolder = PrivateTempFolder();
    if (privateFolder.empty()) return;  // refused: no exchange file to trust
    if (!ReadCadExchangeFile(privateFolder / kCadExchangeFileName, text)) return;
    if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (text.size() <= 5) return;
    StartCadImport(std::move(text));
}

void CTrackView::OnImportDone() {
    std::optional<ImportedDrawing> imported = m_import.Take(m_drawing);
    m_importPosted.reset();
    if (!imported) return;
    if (imported->listProgram) {
        InstallListProgram(std::move(*imported));
        return;
    }
    if (!imported->Ok()) {
        // The drawing as it was, in place of the loading caption.
        InvalidateView();
        if (imported->status != DrawingReadStatus::Cancelled)
            m_host.MessageBox(ImportFailureMessage(imported->file, imported->status), ImportFailureTitle(), TrackViewHost::Icon::Error);
        return;
    }
    // A CAD drawing is named "CAD\" and its document name.
    const std::string path = imported->cadExchange ? "CAD\\" + imported->cadName : PathToCp936(imported->file);
    SetToleranceMode(0);
    ClearAll();
    m_pickGrid = std::move(imported->grid);
    m_engine.m_endpointIndex = InstallImportedDrawing(std::move(*imported), m_drawing);
    m_trackA.m_strFileName = path;
    ResetProgramming(0);
    SetCadDrawingName(path);
}

void CTrackView::OnLoadListFile(const CEntityData& program, const std::string& path) {
    // A program the file list is still reading is not complete yet.
    if (ImportBusy() || program.WorkerRunning()) return;
    InstallListProgram(ProgramAsDrawing(program, PathFromCp936(path)));
}

bool CTrackView::LoadListFile(const std::filesystem::path& file, const NcSuffixLists& suffixes) {
    if (ImportBusy()) return false;
    return StartImportWorker([&](DrawingImport::Post post) {
        return m_import.StartProgram(m_drawing, file, suffixes, std::move(post));
    });
}

void CTrackView::InstallListProgram(ImportedDrawing&& imported) {
    // A program that is no drawing, or a file that could not be read,
    // leaves the canvas as it was, without a word.
    if (!imported.Ok()) {
        InvalidateView();
        return;
    }
    const std::string path = PathToCp936(imported.file);
    SetToleranceMode(1);
    ClearAll();
    m_drawing.CopyDisplaySettings(*imported.drawing);
    m_pickGrid = std::move(imported.grid);
    m_engine.m_endpointIndex = InstallImportedDrawing(std::move(imported), m_drawing);
    // The copy is in millimetres whatever unit the program was written in;
    // the program's unit flag came over with its display settings.
    m_drawing.m_bUnitMM = 1;
    m_trackA.m_strFileName = path;
    ResetProgramming(0);
    SetCadDrawingName(path);
}

void CTrackView::OnExportDxf() {
    if (ImportBusy()) return;
    const std::filesystem::path chosen = m_host.SaveFileDialog(kExportDialogFilter, {});
    if (chosen.empty()) return;
    const std::filesystem::path target(WithDxfSuffix(chosen.string()));
    SaveRefusal why = SaveRefusal::None;
    if (!ExportDxf(m_drawing, m_distTol, target, &why))
        m_host.MessageBox(why == SaveRefusal::Failed ? std::string(kDxfExportFailedText)
                                                     : SaveFailureText(kDxfExportFailedText, target, why),
                          ExportFailureTitle(), TrackViewHost::Icon::Error);
}

void CTrackView::SetCadDrawingName(const std::string& path) {
    m_programName = DrawingNameFromPath(path);
    m_host.ShowDrawingName(m_programName);
}

}  // namespace sparvik
