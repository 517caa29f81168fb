// The program side panel (page 216) in the main window, and the main
// window's side of it: the file-name box and the file list's cache, the code
// window, the device's working pair and the check simulation's return.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "app/file_cache.h"
#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "app/main_tiles.h"
#include "app/mode_placement.h"
#include "config/device_program_text.h"
#include "config/system_info.h"
#include "control/ui/device_trace_view.h"
#include "control/ui/program_panel.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "programming/task_build.h"
#include "view/ui/track_prog_panel.h"

namespace sparvik {

namespace {

class MainProgramHost : public ProgramPanelHost {
public:
    explicit MainProgramHost(CMainDlg& dlg) : m_dlg(dlg) {}

    std::string FileNameBox() override { return ToCp936(m_dlg.m_editFileName->text()); }

    CEntityData* FindProgram(const std::string& name) override {
        if (name.empty()) return nullptr;
        bool listed = false;
        if (MainTiles* tiles = m_dlg.Tiles()) return tiles->FindOrAddFile(name, listed);
        const int r = m_dlg.m_fileList->FindOrAddFile(name, kFileReadWhole);
        return m_dlg.m_fileList->Core().Entry(r < 0 ? ~r : r);
    }

    bool CurrentIsTrackFile() override {
        const std::string name = FileNameBox();
        const CEntityData* e = name.empty() ? nullptr : m_dlg.m_fileList->Core().EntryByName(name);
        return e && e->m_nSourceKind == 1;
    }

    // 0 while the file list shows in the program area.
    int ProgramAreaMode() override { return m_dlg.m_fileList->isHidden() ? 1 : 0; }

    // Edited code: the operator chooses between the edited text and the file
    // as stored; either way the entry is parsed again from what was chosen.
    bool ResolveEditedCode(CEntityData& program) override {
        CEditEx* code = m_dlg.m_editCode[0];
        // A box still taking the program's text holds it unedited.
        if (code->TextPending() || !code->document()->isModified()) return true;
        const bool useEdited =
            m_dlg.m_bSendEditedWithoutAsking ||
            m_dlg.Ask(Cp936(u8"程序已修改，发送修改后的程序请按\"是\"，发送未修改程序请按\"否\""), Cp936(u8"提示"));
        if (useEdited) {
            program.m_strText = ToCp936(code->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
            program.m_arrElements.clear();
            if (MainTiles* tiles = m_dlg.Tiles()) tiles->ReparseProgram(program);
        } else {
            code->document()->setModified(false);
            const std::string name = FileNameBox();
            const int r = m_dlg.m_fileList->FindOrAddFile(name, kFileReadWhole, true);
            CEntityData* fresh = m_dlg.m_fileList->Core().Entry(r < 0 ? ~r : r);
            if (fresh && fresh != &program) program = *fresh;
            if (program.m_arrElements.empty() && !program.m_strText.empty())
                if (MainTiles* tiles = m_dlg.Tiles()) tiles->ReparseProgram(program);
        }
        return !program.m_arrElements.empty();
    }

    std::string CodeSelection() override {
        // A box still taking a long text has its selection in the part it
        // holds already: the rest is not waited for.
        QString sel = m_dlg.m_editCode[0]->textCursor().selectedText();
        sel.replace(QChar(0x2029), QStringLiteral("\r\n"));
        return ToCp936(sel);
    }

    void BuildProgramText(DeviceKey key, CEntityData* source, int mode, int first, int end) override {
        CDeviceInfo* d = DeviceOf(key);
        if (!d) return;
        ProgramTextContext context;
        context.selectedText = CodeSelection();
        if (m_dlg.m_programPanel) context.typedThickness = m_dlg.m_programPanel->m_fThickness;
        if (MainTiles* tiles = m_dlg.Tiles()) tiles->FillTextContext(context);
        // A re-pair reads the working top itself.
        CEntityData& src = source ? *source : d->m_workTop;
        const CEntityData* partner = mode == kProgramCheck ? &d->m_workBottom : nullptr;
        sparvik::BuildProgramText(*d, src, partner, static_cast<uint8_t>(mode), first, end, false, context);
    }

    void AssignTaskToDevice(DeviceKey key, const CEntityData& top, const CEntityData& bottom) override {
        CDeviceInfo* d = DeviceOf(key);
        if (!d) return;
        // An empty bottom is a one-profile program: the top pairs with itself.
        const CEntityData& b = bottom.m_arrElements.empty() ? top : bottom;
        if (m_dlg.m_trackProgPanel) {
            m_dlg.m_trackProgPanel->AssignTask(*d, top, b, -1, -1);
            return;
        }
        sparvik::AssignTaskToDevice(*d, top, b, -1, -1, {});
    }

    void PrepareCheckSimulation(DeviceKey restore) override {
        if (CDeviceTraceView* t = m_dlg.m_deviceTrace) {
            t->m_bRestoreSelection = 1;
            t->m_nRestoreLayout = restore.layout;
            t->m_nRestoreDevice = restore.device;
            t->m_nRestoreMode = kModeProgramPanel;
        }
        m_dlg.m_modeSelector->ShowDeviceState(-1, -1);
        m_dlg.m_modeSelector->SelectMode(QPoint(), kModeProgramPanel);
    }

    void RedrawElements(CEntityData&, const std::vector<size_t>&) override {
        if (m_dlg.m_trackView) m_dlg.m_trackView->update();
        if (m_dlg.m_monitorView) m_dlg.m_monitorView->update();
    }

    void ResetMoveSequence(DeviceKey key) override {
        if (MainTiles* tiles = m_dlg.Tiles())
            if (TileModel* t = tiles->Tile(key.layout, key.device)) t->m_nMoveSequence = 0;
    }

    void PostMainCommand(int id) override { PostCommand(&m_dlg, id); }

private:
    CDeviceInfo* DeviceOf(DeviceKey key) {
        CSystemInfo& s = m_dlg.System();
        if (key.layout < 0) return &s.m_virtualDevice;
        return s.IsRealDevice(key.layout, key.device) ? s.GetDevice(key.layout, key.device) : nullptr;
    }

    CMainDlg& m_dlg;
};

}  // namespace

void CMainDlg::BuildProgramPanel() {
    m_programHost = std::make_unique<MainProgramHost>(*this);
    m_programPanel = new CProgramPanel(*m_controlHost, *m_programHost, this);
    m_programPanel->setObjectName(QStringLiteral("programPanel"));
    // The page shows what the window leaves of the panel; the wheel scrolls
    // the rest of it into view.
    m_programPanel->setProperty("contentHeight", m_programPanel->height());
    m_programPanel->setGeometry(m_pages[1]->geometry());
    m_programPanel->setVisible(m_pages[1]->isVisible());
    delete m_pages[1];
    m_pages[1] = m_programPanel;
    m_programPanel->SetTraceControl(m_deviceTrace);
}

}  // namespace sparvik
