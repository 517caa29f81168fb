/*
 * Fills the track view's callback tables with lambdas that reach the main window's panel host,
 * code boxes, file list and dialogs. Nothing is fetched while wiring; each lambda looks up its
 * window when the view calls it, so one that is still missing gives a false or empty result. The
 * lambdas keep a reference to the main window, which must outlive them.
 */
#include "app/main_dlg_outputs.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "app/file_list_ctrl.h"
#include "app/main_dlg.h"
#include "app/main_dlg_panel.h"
#include "platform/codepage.h"
#include "programming/ui/template_dlg.h"
#include "view/track_view.h"
#include "widgets/edit_ex.h"
#include "widgets/value_input_dlg.h"

namespace sparvik {

void WireCanvasOutputs(CMainDlg& dlg) {
    CTrackView* view = dlg.m_pTrackView.get();
    if (!view) return;
    CTrackView::OutputServices& out = view->m_outputs;
    out.sendCode = [&dlg](const std::string& text, int direct) {
        return dlg.m_panelHost && dlg.m_panelHost->SendCodeToDevice(text, direct);
    };
    out.codeSelection = [&dlg](CTrackView::OutputServices::CodeWindow w) {
        using W = CTrackView::OutputServices::CodeWindow;
        // Single reads box 0, Top box 1 and any other value box 2.
        const CEditEx* box = dlg.m_editCode[w == W::Single ? 0 : w == W::Top ? 1 : 2];
        return box ? ToCp936(box->m_strSelected) : std::string();
    };
    out.codeLayout = [&dlg] { return dlg.m_editCode[1] && dlg.m_editCode[1]->isVisible() ? 1 : 0; };
    out.fileSelected = [&dlg] { return dlg.m_fileList && dlg.m_fileList->SelectedRow() >= 0; };
    // Asks for the keys held at this moment, not those of the last event handled.
    out.shiftHeld = [] { return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0; };
    out.openDocument = [](const std::filesystem::path& file) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
    out.templateDialog = [&dlg](TemplateValues& values) {
        CTemplateDlg d(&dlg);
        if (d.exec() != QDialog::Accepted) return false;
        // Written only on acceptance, so a cancelled dialog leaves the caller's values as they
        // were.
        values = d.Values();
        return true;
    };
    out.startSavedFileTimer = [&dlg] {
        if (dlg.m_panelHost) dlg.m_panelHost->StartPanelTimer();
    };
    // A value dialog installed earlier is kept.
    if (!view->m_services.valueDialog)
        view->m_services.valueDialog = [&dlg](float& value, int mode, const std::string&) {
            CValueInputDlg d(&dlg);
            d.m_nMode = mode;
            d.m_fValue = value;
            if (d.DoModal() != QDialog::Accepted) return false;
            value = d.m_fValue;
            return true;
        };
}

}  // namespace sparvik
