// Track files on the canvas: saving the job with the offered numbered name,
// and opening one, which brings the device and the code windows in line
// with what was read.
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cam/taper_bottom.h"
#include "config/device_info.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "programming/track_file.h"
#include "view/second_code_window.h"
#include "view/track_view.h"

namespace sparvik {

namespace {

constexpr std::string_view kSaveFilter = "QTK文件 (*.QTK)";
// Linux names are case-sensitive: both spellings are offered.
constexpr std::string_view kOpenFilter = "QTK文件 (*.qtk *.QTK)";
// Larger than any job a machine takes; the decoder checks every count
// against what is there anyway.
constexpr uintmax_t kMaxTrackFileBytes = uintmax_t{1} << 31;

std::string Prompt() { return Cp936(u8"提示"); }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The numbering of a chosen name: the next default number, or the old one
// when the name says nothing about it.
int NextTrackFileNo(const std::string& name, int current) {
    if (name.find("-" + std::to_string(current)) != std::string::npos) return current + 1;
    const size_t dot = name.rfind('.');
    const size_t end = dot == std::string::npos ? name.size() : dot;
    const size_t dash = name.rfind('-', end == 0 ? 0 : end - 1);
    if (dash == std::string::npos || dash >= end) return current;
    int v = 0;
    const char* first = name.data() + dash + 1;
    const auto [ptr, ec] = std::from_chars(first, name.data() + end, v);
    if (ec != std::errc{} || ptr == first || v <= 0 || v == INT32_MAX) return current;
    return v + 1;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxTrackFileBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return static_cast<uintmax_t>(in.gcount()) == size;
}

}  // namespace

void CTrackView::SaveTrackFile(int withDrawing) {
    if (withDrawing) {
        if (m_drawing.m_arrElements.empty()) {
            m_host.MessageBox(Cp936(u8"无图形数据。"), Prompt(), TrackViewHost::Icon::Information);
            return;
        }
    } else if (m_trackA.m_arrElements.empty() && m_tempTrack.m_arrElements.empty()) {
        m_host.MessageBox(Cp936(u8"无轨迹数据，若保存图形请在右键菜单中选择。"), Prompt(),
                          TrackViewHost::Icon::Information);
        return;
    }
    const int cutMode = m_pDevice ? m_pDevice->m_nCutKind : 0;
    if ((cutMode == 2 || cutMode == 3 || (cutMode == 1 && m_trackA.m_bModeB)) &&
        !m_host.AreTracksCompatible(m_trackA, m_trackB))
        return;
    CommitTempTrack();
    // The unsaved mark goes only once the file is on disk.
    m_settingsA.totalsValid = 0;
    ComputeTrackTotals();

    const std::string label = m_host.DrawingNameCaption();
    std::filesystem::path folder;
    if (m_pSystem)
        folder = PathFromCp936(m_pSystem->m_strLastSaveFolder.empty() ? m_pSystem->m_strSaveFolder
                                                                      : m_pSystem->m_strLastSaveFolder);
    const std::string offered = label + "-" + std::to_string(m_trackFileNo) + ".QTK";
    std::filesystem::path path = m_host.SaveFileDialog(kSaveFilter, folder, offered);
    if (path.empty()) return;
    const std::filesystem::path chosenFolder = path.parent_path();
    if (m_pSystem) m_pSystem->m_strLastSaveFolder = PathToCp936(chosenFolder / "");
    std::string name = PathToCp936(path.filename());

    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        const int remembered = m_trackFileNo;
        std::filesystem::path candidate;
        do {
            ++m_trackFileNo;
            candidate = chosenFolder / PathFromCp936(label + "-" + std::to_string(m_trackFileNo) + ".QTK");
        } while (std::filesystem::exists(candidate, ec));
        const std::string candidateName = PathToCp936(candidate.filename());
        const std::string question = Cp936(u8"文件名已经存在，按“是”将保存为新文件名《") + candidateName +
                                     Cp936(u8"》，按“否”将覆盖原文件《") + name + Cp936(u8"》");
        if (m_host.AskYesNo(question, Prompt())) {
            path = candidate;
            name = candidateName;
        } else {
            m_trackFileNo = remembered;
        }
    }
    m_trackFileNo = NextTrackFileNo(name, m_trackFileNo);

    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    if (base.empty()) return;  // "." and an extension: no name to save under
    m_programName = base;
    path = chosenFolder / PathFromCp936(base + ".QTK");

    const std::vector<uint8_t> bytes = EncodeTrackFile(m_trackA, m_trackB, m_drawing, withDrawing != 0);
    SaveRefusal why = SaveRefusal::None;
    if (!WriteUserFileAtomic(path, bytes.data(), bytes.size(), &why)) {
        // The old file, if any, is as it was: the write went to a temporary name.
        m_host.MessageBox(SaveFailureText(Cp936(u8"轨迹文件保存失败"), path, why), Cp936(u8"错误提示"),
                          TrackViewHost::Icon::Error);
        return;
    }
    m_trackUnsaved = 0;
}

void CTrackView::OnOpenTrackFile() {
    const std::string boxName = m_host.FileNameBoxText();
    std::filesystem::path path;
    if (boxName.size() >= 4 && Upper(boxName.substr(boxName.size() - 4)) == ".QTK") {
        path = PathFromCp936(m_host.FolderBoxText() + boxName);
    } else {
        path = m_host.OpenFileDialog(kOpenFilter, {});
        if (path.empty()) return;
    }
    OpenTrackFile(path);
}

bool CTrackView::OpenTrackFile(const std::filesystem::path& path) {
    // An import's worker still owns the drawing's slot.
    if (ImportBusy()) return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    // Decoded whole before the view is touched: a damaged file leaves the
    // current job as it is.
    TrackFileContent content;
    if (DecodeTrackFile(bytes, content) != TrackFileStatus::Ok) {
        m_host.MessageBox(Cp936(u8"轨迹文件打开失败"), Cp936(u8"错误提示"), TrackViewHost::Icon::Error);
        return false;
    }
    bytes = {};

    ClearAll();
    CopyTrackHeader(content.header, m_trackA);
    m_trackA.m_nStoredCount = content.header.m_nStoredCount;
    m_trackA.m_nElementCount = content.header.m_nElementCount;
    m_trackA.m_nTrackFileVersion = content.header.m_nTrackFileVersion;
    m_trackA.m_arrElements = std::move(content.trackA);
    m_trackB.m_arrElements = std::move(content.trackB);
    m_drawing.m_arrElements = std::move(content.drawing);
    m_settingsA.totalsValid = 0;

    m_engine.RebuildEndpointIndex();
    m_pickGrid.Invalidate();
    DrawingChanged();
    const std::string pathText = PathToCp936(path);
    m_trackA.m_strFileName = pathText;

    const CodeWriterDevice none;
    if (m_pDevice) {
        m_pDevice->m_nCutKind = m_trackA.m_nTrackMode;
        m_pDevice->m_fThickness = m_trackA.m_fThickness;
        m_pDevice->m_nCodeType = m_trackA.m_nTrackCodeType;
    }
    const int cutMode = m_trackA.m_nTrackMode;
    if (cutMode == 1) {
        if (m_pDevice) {
            // The builder appends: the bottom face is made anew from the top.
            CEntityData bottom;
            BuildTaperBottom(*m_pDevice, m_trackA, bottom);
            m_trackB.m_arrElements = std::move(bottom.m_arrElements);
            m_trackB.m_arrLines.clear();
            m_trackB.m_strText.clear();
        }
        if (IsTaperProgramming())
            WriteProgramCode(m_trackB.m_arrElements, m_trackB.m_arrLines, m_trackB.m_strText,
                             m_pDevice ? m_pDevice->m_nCodeType : none.m_nCodeType, WriterDevice());
    } else if (cutMode == 2 || cutMode == 3) {
        if (m_pDevice) m_pDevice->m_nCutKind = 3;
        RegenerateTrackCode(m_trackB, m_engine.m_historyB, false, m_writer, WriterDevice());
        m_trackA.m_nTrackMode = 2;
        if (m_pDevice) m_pDevice->m_nCutKind = 2;
    }
    m_engine.m_committedCount = 0;
    m_writer.m_nCodeElements = 0;
    m_writer.m_nCodeLine = 0;
    m_atProgramStart = 1;
    m_engine.m_pCurTrack = &m_trackA;
    m_engine.m_pHistory = &m_engine.m_historyA;
    const int dialect = m_pDevice ? m_pDevice->m_nCodeType : none.m_nCodeType;
    const int deviceCut = m_pDevice ? m_pDevice->m_nCutKind : 0;
    RegenerateTrackCode(m_trackA, m_engine.m_historyA, (dialect == 3 || dialect == 4) && deviceCut >= 1, m_writer,
                        WriterDevice());
    m_crosshairColour = m_trackAColour;
    // The canvas's copy of track A's settings is what the file says of it.
    m_settingsA.wireDiameter = m_trackA.WireDiameter();
    m_settingsA.cornerRadius = m_trackA.CornerRadius();
    m_settingsA.taper = m_trackA.Taper();
    m_settingsA.codeDialect = m_trackA.m_nTrackCodeType;
    m_settingsA.cutMode = m_trackA.m_nTrackMode;
    ComputeTrackTotals();
    for (const CEntityData* set : {&m_drawing, &m_trackA, &m_trackB})
        for (const PathElement& e : set->m_arrElements) m_drawing.ExtendBounds(e);
    SetCadDrawingName(pathText);
    // Top face in the first face window (and the single window), bottom
    // face in the second.
    m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode, m_trackA.m_strText, true);
    m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode2, m_trackA.m_strText, true);
    m_host.CodeBoxes().SetCodeText(CodeBoxSink::kEditCode3, m_trackB.m_strText, true);
    ResetProgramming(1);
    if (m_pDevice) m_host.DeviceSettingsChanged();

    const bool secondWanted = m_host.PanelArrangementMode() != 0 && SecondCodeWindowWanted(m_pDevice, m_trackA);
    if (secondWanted != m_host.SecondCodeWindowShown()) m_host.ArrangeCodeWindows();
    TracksChanged();
    InvalidateView();
    return true;
}

bool SecondCodeWindowWanted(const CDeviceInfo* device, const CEntityData& trackA) {
    CDeviceInfo none;
    const int dialect = device ? device->m_nCodeType : none.m_nCodeType;
    const int cut = device ? device->m_nCutKind : 0;
    // The taper two-profile flag is set on every new track; it asks for
    // the bottom face only in the taper mode.
    return cut == 2 || cut == 3 || (cut == 1 && (dialect == 3 || dialect == 4)) ||
           (cut == 1 && (dialect == 0 || dialect == 1) && trackA.m_bModeB);
}

}  // namespace sparvik
