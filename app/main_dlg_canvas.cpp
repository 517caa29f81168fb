// Building the programming canvas into the main window and serving its host.
#include "app/main_dlg_canvas.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "app/mode_selector.h"
#include "cam/track_engine.h"
#include "config/system_info.h"
#include "control/ui/status_strips.h"
#include "platform/codepage.h"
#include "view/track_view.h"
#include "view/ui/code_box_text.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {

namespace {

// File names between the file system and Qt: on Linux through Qt's own
// name codec, so a name that is not valid UTF-8 still names its file.
QString FromPath(const std::filesystem::path& p) {
#ifdef _WIN32
    return QString::fromStdWString(p.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
#endif
}

std::filesystem::path ToPath(const QString& s) {
#ifdef _WIN32
    return std::filesystem::path(s.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(s).toStdString());
#endif
}

std::filesystem::path RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, std::string_view filter,
                                    const std::filesystem::path& folder, const QString& offeredName = {}) {
    // A folder that does not exist (yet) is not offered as a file name: the
    // dialog opens in its nearest existing parent with the name box empty.
    // A save dialog given a file (a last part that is no folder and does not
    // end in a separator) offers that name wherever it opens.
    std::filesystem::path start = folder;
    std::error_code ec;
    QString name = offeredName;
    if (mode == QFileDialog::AcceptSave && name.isEmpty() && start.has_filename() &&
        !std::filesystem::is_directory(start, ec)) {
        name = FromPath(start.filename());
        start = start.parent_path();
    }
    while (!start.empty() && !std::filesystem::is_directory(start, ec)) {
        const std::filesystem::path up = start.parent_path();
        if (up == start) break;
        start = up;
    }
    QFileDialog dlg(parent, QString(), QString(),
                    QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())));
    if (!start.empty() && std::filesystem::is_directory(start, ec)) dlg.setDirectory(FromPath(start));
    if (!name.isEmpty()) dlg.selectFile(name);
    const bool open = mode == QFileDialog::AcceptOpen;
    dlg.setObjectName(open ? QStringLiteral("openFileDialog") : QStringLiteral("saveFileDialog"));
    dlg.setAcceptMode(mode);
    dlg.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The callers' own rules decide about an existing file and the suffix.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dlg.exec() != QDialog::Accepted) return {};
    const QStringList files = dlg.selectedFiles();
    return files.isEmpty() ? std::filesystem::path() : ToPath(files.front());
}

// The pick prompt under the canvas: it takes the room the coordinates
// leave it, and a prompt longer than that ends in "…" (the whole of it is
// the tooltip) instead of running under the coordinates.
class PromptLabel : public QLabel {
public:
    explicit PromptLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, static_cast<int>(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

}  // namespace

void CMainDlg::BuildTrackCanvas() {
    // The canvas with a plain line of prompt and cursor coordinates under
    // it, until the prompt strip of the machine panels takes them over.
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("trackViewFrame"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_canvas = new TrackCanvas(frame);
    column->addWidget(m_canvas, 1);
    auto* strip = new QWidget(frame);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 1, 4, 1);
    m_canvasHost = std::make_unique<MainCanvasHost>(*this);
    // The drawing-name label, here until the status strip is built.
    m_canvasHost->m_lblDrawingName = new QLabel(strip);
    m_canvasHost->m_lblDrawingName->setObjectName(QStringLiteral("drawingName"));
    m_canvasHost->m_lblPrompt = new PromptLabel(strip);
    m_canvasHost->m_lblPrompt->setObjectName(QStringLiteral("canvasPrompt"));
    m_canvasHost->m_lblCoordX = new QLabel(strip);
    m_canvasHost->m_lblCoordX->setObjectName(QStringLiteral("canvasX"));
    m_canvasHost->m_lblCoordY = new QLabel(strip);
    m_canvasHost->m_lblCoordY->setObjectName(QStringLiteral("canvasY"));
    for (QLabel* l : {m_canvasHost->m_lblCoordX, m_canvasHost->m_lblCoordY}) {
        l->setMinimumWidth(90);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    row->addWidget(m_canvasHost->m_lblDrawingName);
    row->addWidget(m_canvasHost->m_lblPrompt, 1);
    row->addWidget(m_canvasHost->m_lblCoordX);
    row->addWidget(m_canvasHost->m_lblCoordY);
    column->addWidget(strip);
    // The strip keeps one height whatever it says: Chinese glyphs come from
    // a taller font than Latin ones, and a strip that grew with the prompt
    // would resize the canvas, which fits its drawing anew and loses the
    // user's zoom in the middle of a pick.
    m_canvasHost->m_lblPrompt->setText(QStringLiteral("拾取 Ag"));
    strip->setFixedHeight(strip->sizeHint().height());
    m_canvasHost->m_lblPrompt->clear();
    m_canvasHost->m_canvas = m_canvas;
    m_pTrackView = std::make_unique<CTrackView>(*m_canvasHost, &m_system, nullptr);
    m_trackView = frame;
}

void CMainDlg::AttachTrackCanvas() {
    m_pTrackView->SetDevice(m_pTrackDevice);
    m_pTrackView->SetColours(m_system.m_clrTrackView, m_system.m_clrTrackLine, m_system.m_clrTrackLineAlt, false);
    m_canvas->SetView(m_pTrackView.get());
}

void CMainDlg::SetProgrammingDevice(CDeviceInfo& device) {
    m_pTrackDevice = &device;
    if (m_pTrackView) m_pTrackView->SetDevice(&device);
    // The panel's send menus and the second code window follow the
    // device's dialect and cutting mode.
    if (m_trackProgPanel) m_trackProgPanel->UpdateButtons();
    if (m_modeSelector) m_modeSelector->ArrangeControls();
}

void CMainDlg::SetCadDrawingName(const std::string& path) {
    if (m_pTrackView) m_pTrackView->SetCadDrawingName(path);
}

std::string CMainDlg::ProgrammingDrawingPath() { return m_pTrackView ? m_pTrackView->m_trackA.m_strFileName : std::string(); }

void MainCanvasHost::ShowDrawingName(const std::string& name) {
    if (m_lblDrawingName) m_lblDrawingName->setText(FromCp936(name));
    // The status strip's drawing-name label shows the same name.
    if (m_dlg.m_statusBar) m_dlg.m_statusBar->SetCaption(1032, FromCp936(name));
}

std::filesystem::path MainCanvasHost::OpenFileDialog(std::string_view filter, const std::filesystem::path& folder) {
    return RunFileDialog(&m_dlg, QFileDialog::AcceptOpen, filter, folder);
}

std::filesystem::path MainCanvasHost::SaveFileDialog(std::string_view filter, const std::filesystem::path& folder) {
    return RunFileDialog(&m_dlg, QFileDialog::AcceptSave, filter, folder);
}

std::filesystem::path MainCanvasHost::SaveFileDialog(std::string_view filter, const std::filesystem::path& folder,
                                                     const std::string& offeredName) {
    return RunFileDialog(&m_dlg, QFileDialog::AcceptSave, filter, folder, FromCp936(offeredName));
}

void MainCanvasHost::PostMainCommand(int id) { sparvik::PostCommand(&m_dlg, id); }

bool MainCanvasHost::AskYesNo(const std::string& text, const std::string& title) { return m_dlg.Ask(text, title); }

bool MainCanvasHost::ConfirmDrawingImport() { return m_dlg.ConfirmLeaveUnsaved(QStringLiteral("导入图形")); }

// The program side panel's face check and its one message.
bool MainCanvasHost::AreTracksCompatible(const CEntityData& top, const CEntityData& bottom) {
    std::string reason;
    if (TrackEngine::AreTracksCompatible(top, bottom, &reason)) return true;
    m_dlg.Show(reason, Cp936(u8"提示"));
    return false;
}

std::string MainCanvasHost::DrawingNameCaption() const {
    return m_lblDrawingName ? ToCp936(m_lblDrawingName->text()) : std::string();
}

std::string MainCanvasHost::FileNameBoxText() const {
    return m_dlg.m_editFileName ? ToCp936(m_dlg.m_editFileName->text()) : std::string();
}

std::string MainCanvasHost::FolderBoxText() const { return m_dlg.ShownFolder(); }

void MainCanvasHost::DeviceSettingsChanged() {
    // The panel's send menus depend on the dialect and the cutting mode.
    if (m_dlg.m_trackProgPanel) m_dlg.m_trackProgPanel->UpdateButtons();
}

// The code tab shows the face code windows (1) or the file list (0).
int MainCanvasHost::PanelArrangementMode() const {
    return m_dlg.m_tabCode && m_dlg.m_tabCode->currentIndex() == 1 ? 1 : 0;
}

bool MainCanvasHost::SecondCodeWindowShown() const { return !m_dlg.m_editCode[2]->isHidden(); }

void MainCanvasHost::ArrangeCodeWindows() { m_dlg.m_modeSelector->ArrangeControls(); }

void MainCanvasHost::SetPrompt(const std::string& text) {
    if (!m_lblPrompt) return;
    m_lblPrompt->setText(FromCp936(text));
    m_lblPrompt->setToolTip(m_lblPrompt->text());
}

void MainCanvasHost::SetCoordinates(const std::string& x, const std::string& y) {
    if (m_lblCoordX) m_lblCoordX->setText(QString::fromLatin1(x.c_str()));
    if (m_lblCoordY) m_lblCoordY->setText(QString::fromLatin1(y.c_str()));
    // The indicator strip's "X=" and "Y=" fields under the canvas.
    if (m_dlg.m_ledStrip) {
        m_dlg.m_ledStrip->SetCaption(1022, QString::fromLatin1(x.c_str()));
        m_dlg.m_ledStrip->SetCaption(1023, QString::fromLatin1(y.c_str()));
    }
}

void MainCanvasHost::MessageBox(const std::string& text, const std::string& title, Icon) { m_dlg.Show(text, title); }

bool MainCanvasHost::IsForeground() const { return m_dlg.isActiveWindow(); }

bool MainCanvasHost::ShowsProgrammingView() const { return m_dlg.m_trackView && m_dlg.m_trackView->isVisible(); }

void MainCanvasHost::ClearFileListSelection() {
    if (m_dlg.m_fileList) m_dlg.m_fileList->ClearSelection();
}

void MainCanvasHost::HideCodeView() {
    if (m_dlg.m_editCode[0]) m_dlg.m_editCode[0]->hide();
}

QPlainTextEdit* MainCanvasHost::BoxWidget(Box box) const {
    switch (box) {
        case kEditCode: return m_dlg.m_editCode[0];
        case kEditCode2: return m_dlg.m_editCode[1];
        case kEditCode3: return m_dlg.m_editCode[2];
    }
    return nullptr;
}

void MainCanvasHost::SetCodeText(Box box, const std::string& text, bool caretAtEnd) {
    if (QPlainTextEdit* edit = BoxWidget(box)) ShowCodeText(*edit, m_shown[static_cast<size_t>(box) & 3], text, caretAtEnd);
}

}  // namespace sparvik
