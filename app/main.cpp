#include <QApplication>

#include "app/main_app.h"
#include "app/main_dlg.h"
#include "config/system_info.h"

using namespace sparvik;

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sparvik"));
    InstallQtChineseTranslations();
    CMainApp app;
    switch (app.InitInstance(QCoreApplication::arguments())) {
        case CMainApp::Start::HandedOver:
            return 0;
        case CMainApp::Start::Failed:
            return 1;
        case CMainApp::Start::Run:
            break;
    }
    CSystemInfo system;
    int rc = 0;
    {
        CMainDlg dlg(app, system);
        // False: the operator quit at start-up (the configuration file
        // could not be read); nothing was saved.
        if (dlg.OnInitDialog()) rc = QApplication::exec();
    }
    app.ExitInstance();
    return rc;
}
