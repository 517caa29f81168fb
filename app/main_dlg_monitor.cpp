// The monitor view in the main window: its program comes from the file
// list's cache by the name in the file-name box; its code window is the
// main code window; its axis widget turns it.
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "control/ui/axis_triad.h"
#include "control/ui/monitor_view.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "widgets/edit_ex.h"

namespace sparvik {

class MainMonitorHost : public MonitorHost {
public:
    explicit MainMonitorHost(CMainDlg& dlg) : m_dlg(dlg) {}
    std::string ShownFileName() override { return ToCp936(m_dlg.m_editFileName->text()); }
    CEntityData* LookUpProgram(const std::string& name, bool force) override {
        // A text still read on a worker is looked up when it is in.
        if (m_dlg.FileReadPendingFor(name)) return nullptr;
        const int r = m_dlg.m_fileList->FindOrAddFile(name, kFileReadAndParse, force);
        // Only a file the list already knew comes back as a complement.
        return r < 0 ? m_dlg.m_fileList->Core().Entry(~r) : nullptr;
    }
    CEntityData* FindProgram(const std::string& name) override { return m_dlg.m_fileList->Core().EntryByName(name); }
    bool HoldsProgram(const CEntityData* e) override { return m_dlg.m_fileList->Core().Holds(e); }
    void ReloadProgram(CEntityData& entry, const std::string& text) override {
        std::string copy = text;
        entry.StartLoadThread(true, m_dlg.m_fileList->Core().m_loadContext, &copy);
    }
    bool ShowSelectedProgram() override { return m_dlg.System().m_bShowGraphics != 0; }
    Colour Background() const override { return m_dlg.System().m_clrProgramView; }
    std::string CodeWindowText() override {
        m_dlg.m_editCode[0]->FinishText();
        return ToCp936(m_dlg.m_editCode[0]->toPlainText().replace('\n', QStringLiteral("\r\n")));
    }
    void SelectCode(int pos, int length) override {
        CEditEx* box = m_dlg.m_editCode[0];
        const std::string text = CodeWindowText();
        const size_t from = std::min(text.size(), static_cast<size_t>(pos));
        const size_t to = std::min(text.size(), from + static_cast<size_t>(length));
        const int at = static_cast<int>(FromCp936(std::string_view(text).substr(0, from)).remove('\r').size());
        const int len = static_cast<int>(FromCp936(std::string_view(text).substr(from, to - from)).size());
        QTextCursor cur = box->textCursor();
        cur.setPosition(at);
        cur.setPosition(at + len, QTextCursor::KeepAnchor);
        box->setTextCursor(cur);
        box->ensureCursorVisible();
        box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->minimum());
    }
    ViewPresets Presets() const override {
        const CSystemInfo& s = m_dlg.System();
        return ViewPresets::From(s.m_dViewAnglesA, s.m_dViewAnglesB, s.m_dViewAnglesC);
    }

private:
    CMainDlg& m_dlg;
};

void CMainDlg::BuildMonitorView() {
    m_monitorHost = std::make_unique<MainMonitorHost>(*this);
    m_monitor = new CMonitorView(*m_monitorHost, this);
    m_monitor->setObjectName(QStringLiteral("monitorView"));
    m_monitorView = m_monitor;
    m_monitorAxis = new CAxisTriad(&m_system.m_dViewAnglesA, kMonitorAxisId, this);
    m_monitorAxis->setObjectName(QStringLiteral("monitorAxis"));
    CMonitorView* view = m_monitor;
    m_monitorAxis->m_notify = [view] { PostCommand(view, kMonitorAxisViewChanged); };
    // Only the operator's typing marks the code as edited: a text the
    // window puts into the box leaves the document unmodified.
    connect(m_editCode[0], &QPlainTextEdit::textChanged, this,
            [this] { m_monitor->m_bCodeEdited = m_editCode[0]->document()->isModified(); });
}

void CMainDlg::PlaceMonitorView() {
    const Rect& a = m_layout.axisMonitor;
    m_monitorAxis->setGeometry(a.left, a.top, a.Width(), a.Height());
    m_monitorAxis->raise();
    m_monitor->LoadProgram(false);
}

void CMainDlg::ReloadMonitor() {
    if (!m_system.m_bShowGraphics) return;
    // The name is forgotten first so that the program is looked up again.
    m_monitor->m_strShown.clear();
    m_monitor->LoadProgram(false);
}

void CMainDlg::ClearMonitor() { m_monitor->Refresh(); }

bool CMainDlg::WheelOverMonitor(QPoint p, int delta) {
    if (!m_monitor->isVisible() || !m_monitor->geometry().contains(p)) return false;
    m_monitor->WheelTurn(delta, m_monitor->mapFrom(this, p));
    return true;
}

}  // namespace sparvik
