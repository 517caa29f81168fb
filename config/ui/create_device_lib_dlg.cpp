/*
 * Creates a process library file for one device, either from the system library in memory or from
 * a library file the user names, and attaches it to the device. DoModal() loads the controls and
 * runs the dialog; accept() does the work. There the target is settled first, then the source
 * image is obtained and checked, then replacement is confirmed, and only then is the file written
 * and loaded into the device. Problems with the input leave the dialog open for another try, while
 * a failed write closes it as rejected. File choice, messages and questions pass through optional
 * hooks that stand in for the Qt dialogs.
 */
#include "config/ui/create_device_lib_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "config/device_info.h"
#include "config/process_library_edit.h"
#include "config/process_library_file.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace sparvik {
namespace fs = std::filesystem;
namespace {

fs::path QPath(const QString& s) { return fs::path(s.toUtf8().toStdString()); }
QString QText(const fs::path& p) { return QString::fromStdString(p.string()); }

// equivalent() needs existing files, and the target is often still to be created. The fallback
// compares the resolved paths, so "a/../x.lib" and "x.lib" in one folder match even when neither
// exists.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

// An unreadable file gives an empty image without an error of its own; accept() relies on
// ParseProcessLibrary() to judge the content.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const QString kFailed = QStringLiteral(" 创建新工艺库失败请重新操作！");

}  // namespace

CCreateDeviceLibDlg::CCreateDeviceLibDlg(CSystemInfo& system, CDeviceInfo* device, QWidget* parent)
    : QDialog(parent), m_pDevice(device), m_system(system) {
    setObjectName(QStringLiteral("CCreateDeviceLibDlg"));
    setWindowTitle(QStringLiteral("复制并创建新的设备工艺库"));
    auto* top = new QVBoxLayout(this);
    m_chkCopySystem = new QCheckBox(QStringLiteral("复制系统工艺库"), this);
    m_chkCopySystem->setObjectName(QStringLiteral("id1302"));
    top->addWidget(m_chkCopySystem);
    auto* g = new QGridLayout;
    m_lblSource = new QLabel(QStringLiteral("原始工艺库"), this);
    m_lblSource->setObjectName(QStringLiteral("id1303"));
    m_edSource = new QLineEdit(this);
    m_edSource->setObjectName(QStringLiteral("id1042"));
    m_edSource->setMinimumWidth(320);
    m_btnSource = new QPushButton(QStringLiteral(">>"), this);
    m_btnSource->setObjectName(QStringLiteral("id1091"));
    m_btnSource->setFixedWidth(36);
    auto* lblTarget = new QLabel(QStringLiteral("新建工艺库"), this);
    m_edTarget = new QLineEdit(this);
    m_edTarget->setObjectName(QStringLiteral("id1043"));
    m_btnTarget = new QPushButton(QStringLiteral(">>"), this);
    m_btnTarget->setObjectName(QStringLiteral("id1092"));
    m_btnTarget->setFixedWidth(36);
    // Push buttons in a QDialog are auto-default, so Enter in a path field could otherwise open a
    // file picker instead of confirming.
    for (QPushButton* b : {m_btnSource, m_btnTarget}) b->setAutoDefault(false);
    g->addWidget(m_lblSource, 0, 0);
    g->addWidget(m_edSource, 0, 1);
    g->addWidget(m_btnSource, 0, 2);
    g->addWidget(lblTarget, 1, 0);
    g->addWidget(m_edTarget, 1, 1);
    g->addWidget(m_btnTarget, 1, 2);
    top->addLayout(g);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
    top->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &CCreateDeviceLibDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CCreateDeviceLibDlg::reject);
    connect(m_chkCopySystem, &QCheckBox::toggled, this, &CCreateDeviceLibDlg::OnCopySystemChanged);
    connect(m_btnSource, &QPushButton::clicked, this, [this] { Pick(m_edSource, QString()); });
    connect(m_btnTarget, &QPushButton::clicked, this, [this] {
        // Read at the click, so the picker starts in the folder of the library the device has at
        // that moment.
        const QString path = m_pDevice ? FromCp936(m_pDevice->m_strProcessLibPath) : QString();
        Pick(m_edTarget, path.isEmpty() ? QString() : QText(QPath(path).parent_path()));
    });
}

int CCreateDeviceLibDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CCreateDeviceLibDlg::OnInitDialog() {
    m_chkCopySystem->setChecked(m_bCopySystem != 0);
    // setChecked() emits toggled only on a change. With m_bCopySystem at 0 and the box still
    // unchecked no signal comes, so the source controls are set here directly.
    OnCopySystemChanged();
    if (m_pDevice && !m_pDevice->m_strProcessLibPath.empty()) m_edTarget->setText(FromCp936(m_pDevice->m_strProcessLibPath));
}

void CCreateDeviceLibDlg::OnCopySystemChanged() {
    m_bCopySystem = m_chkCopySystem->isChecked() ? 1 : 0;
    for (QWidget* w : std::initializer_list<QWidget*>{m_lblSource, m_edSource, m_btnSource}) w->setEnabled(!m_bCopySystem);
}

// An empty path means the choice was cancelled and leaves the field as it was. AnyFile lets the
// user enter a name that does not exist yet, which the target needs.
void CCreateDeviceLibDlg::Pick(QLineEdit* edit, const QString& startDir) {
    QString path;
    if (m_pickFileHook) {
        path = m_pickFileHook(startDir);
    } else {
        QFileDialog dlg(this, QString(), startDir, QStringLiteral("LIB工艺库文件 (*.lib)"));
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::ReadOnly, false);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().front();
    }
    if (!path.isEmpty()) edit->setText(path);
}

void CCreateDeviceLibDlg::accept() {
    m_bCopySystem = m_chkCopySystem->isChecked() ? 1 : 0;
    // The folder of the system library is the base for names typed without a full path, for the
    // target and the source alike.
    const fs::path folder = m_system.m_processLibs.SystemPath().parent_path();
    const fs::path target = CompleteLibraryPath(m_edTarget->text().toUtf8().toStdString(), folder);
    if (target.empty() || !m_pDevice) {
        QDialog::reject();
        return;
    }
    // Writing here would replace the system library itself with the new device library.
    if (SameFile(target, m_system.m_processLibs.SystemPath())) {
        Message(QStringLiteral("系统工艺库“%1”不能作为设备工艺库。").arg(QText(target)), QStringLiteral("提示"));
        return;
    }
    // The complete image is in memory and checked before the target is touched, so a bad source
    // cannot cost the user an existing file.
    std::vector<uint8_t> image;
    if (m_bCopySystem) {
        image = SerializeProcessLibrary(m_system.m_processLib);
    } else {
        const QString typed = m_edSource->text().trimmed();
        fs::path source = QPath(typed);
        if (!source.empty() && !source.is_absolute()) source = folder / source;
        if (typed.isEmpty()) {
            Message(QStringLiteral("请选择原始工艺库。"), QStringLiteral("提示"));
            return;
        }
        if (SameFile(source, target)) {
            Message(QStringLiteral("原始工艺库与新建工艺库是同一个文件。"), QStringLiteral("提示"));
            return;
        }
        image = ReadAll(source);
        // The parsed table serves only as a check and is thrown away. What gets written is the
        // bytes as read, not a serialised copy of the table.
        auto probe = std::make_unique<ProcessLibraryTable>();
        if (!ParseProcessLibrary(image, *probe)) {
            Message(QStringLiteral("“%1”不是工艺库文件。").arg(QText(source)), QStringLiteral("提示"));
            return;
        }
    }
    std::error_code ec;
    // Declining returns to the open dialog with the typed paths intact.
    if (fs::exists(target, ec) &&
        !Ask(QStringLiteral("“%1”已存在，要替换它吗？").arg(QText(target)), QStringLiteral("注意")))
        return;
    SaveRefusal why = SaveRefusal::None;
    if (!WriteUserFileAtomic(target, image.data(), image.size(), &why)) {
        // A plain failure has a fixed text. Other refusals get one built from the reason, and it
        // passes through CP936 because SaveFailureText() works in that encoding.
        Message(why == SaveRefusal::Failed ? kFailed
                                           : FromCp936(SaveFailureText(ToCp936(kFailed.trimmed()), target, why)),
                QStringLiteral("提示"));
        QDialog::reject();
        return;
    }

    m_pDevice->m_strProcessLibPath = PathToCp936(target);
    // The old table is let go and the new path set before loading. Whether the load worked is read
    // from m_bProcessLibLoaded afterwards.
    m_pDevice->m_pProcessLib = nullptr;
    LoadDeviceProcessLibrary(*m_pDevice, m_system.m_processLibs, true);
    if (m_pDevice->m_bProcessLibLoaded) {
        m_pDevice->m_bOwnProcessLib = 1;
        // Only the windows that show a library name: the main window's
        // caption is not about one device's library.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            // The walk goes on up to the topmost parent, since more than one open window may show
            // the library name. Child widgets are passed over.
            if (!w->isWindow() || !w->windowTitle().contains(QStringLiteral("工艺库"))) continue;
            // The wording is switched from system to device library first, and
            // UpdateLibraryCaption() then works on the CP936 text.
            std::string caption =
                ToCp936(w->windowTitle().replace(QStringLiteral("系统工艺库"), QStringLiteral("设备工艺库")));
            UpdateLibraryCaption(*m_pDevice, caption);
            w->setWindowTitle(FromCp936(caption));
        }
    } else {
        // A library that does not load must not stay attached, so the device is left without a
        // path.
        m_pDevice->m_strProcessLibPath.clear();
        Message(kFailed, QStringLiteral("提示"));
    }
    QDialog::accept();
}

void CCreateDeviceLibDlg::Message(const QString& text, const QString& title) {
    if (m_messageHook)
        m_messageHook(text, title);
    else
        QMessageBox::information(this, title, text);
}

// No is the default button, so pressing Enter does not replace a file.
bool CCreateDeviceLibDlg::Ask(const QString& text, const QString& title) {
    if (m_questionHook) return m_questionHook(text, title);
    return QMessageBox::warning(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace sparvik
