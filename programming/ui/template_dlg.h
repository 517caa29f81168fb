// 310 "切割模版": collects the values of a simple part (lines, circle,
// rectangle, polygon, serpentine); the canvas builds it from them.
#pragma once

#include <QDialog>

#include "programming/template_model.h"
#include "programming/ui/dialog_kit.h"

class QPlainTextEdit;
class QTabWidget;

namespace sparvik {

class CTemplateDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTemplateDlg(QWidget* parent = nullptr);

    // The current tab, the generate-track flag and the page values, as the
    // pages held them when the dialog closed (OK or Cancel alike).
    const TemplateValues& Values() const { return m_values; }
    QWidget* Page(int tab) const;
    MessageHook m_messageHook;

    void done(int r) override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* BuildLinePage();
    QWidget* BuildCirclePage();
    QWidget* BuildRectPage();
    QWidget* BuildPolygonPage();
    QWidget* BuildSerpentinePage();
    void OnLengthOrAngleChanged();
    void ReadPages();

    QTabWidget* m_tabs = nullptr;
    QPlainTextEdit* m_lines = nullptr;
    LineListEditor m_lineEditor;
    TemplateValues m_values;
};

}  // namespace sparvik
