// The monitor view in the main window: its program comes from the file
// list's cache by the name in the file-name box; its code window is the
// main code window.
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "config/system_info.h"
#include "control/ui/monitor_view.h"
#include "platform/codepage.h"
#include "widgets/edit_ex.h"

namespace sparvik {

class MainMonitorHost : public MonitorHost {
public:
    explicit MainMonitorHost(CMainDlg& dlg) : m_dlg(dlg) {}
    std::string ShownFileName() override { return ToCp936(m_dlg.m_editFileName->text()); }
    CEntityData* LookUpProgram(const std::string& name, bool force) override {
        const int r = m_dlg.m_fileList->FindOrAddFile(name, kFileReadAndParse, force);
        // Only a file the list already knew comes back as a complement.
        return r < 0 ? m_dlg.m_fileList->Core().Entry(~r) : nullptr;
    }
    bool HoldsProgram(const CEntityData* e) override { return m_dlg.m_fileList->Core().Holds(e); }
    std::string CodeWindowText() override {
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
}

}  // namespace sparvik
