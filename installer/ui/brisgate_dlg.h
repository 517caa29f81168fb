// Dialog 102: one check box per supported CAD host version, ticked and
// enabled for the installations found; confirming installs into the ticked
// ones and removes from the unticked ones. Esc and the close box change
// nothing. The dialog never shows a message box.
#pragma once

#include <QDialog>
#include <filesystem>
#include <map>

#include "installer/brisgate_model.h"

class QAction;
class QCheckBox;
class QPushButton;

namespace sparvik::brisgate {

class CBrisgateDlg : public QDialog {
    Q_OBJECT
public:
    // quiet: started by the station's setup ("|1|<folder>"): no caption, at
    // the top left. sourceDir: where the shipped files are.
    CBrisgateDlg(bool quiet, std::filesystem::path sourceDir, QWidget* parent = nullptr);

    // Caption, button, place and size by the start; detection; box states.
    void OnInitDialog();
    // save: boxes into the ticks; else the ticks into the boxes.
    void DoDataExchange(bool save);

    // The box with a control id, nullptr for an id that is no box.
    QCheckBox* Box(int id) const;
    QPushButton* OkButton() const { return m_button; }
    QAction* AboutAction() const { return m_about; }
    BrisgateModel& Model() { return m_model; }

    // OnOK: the choice is applied, then the dialog ends.
    void accept() override;

private:
    void OnAbout();

    bool m_quiet;
    BrisgateModel m_model;
    std::map<int, QCheckBox*> m_boxes;
    QPushButton* m_button = nullptr;
    QAction* m_about = nullptr;
};

// Dialog 100, the about box.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application object: the start's command line decides quiet or
// normal, dialog 102 runs, and the program ends.
class CBrisgateApp {
public:
    // Runs the dialog; false, so that the program ends.
    bool InitInstance(const QStringList& arguments);

    int m_bQuiet = 0;
};

}  // namespace sparvik::brisgate
