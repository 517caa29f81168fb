/*
 * Starts Qt, runs the dialog through InitInstance and exits with 0 whatever that returns.
 */
#include <QApplication>

#include "installer/ui/brisgate_dlg.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisgate"));
    sparvik::brisgate::CBrisgateApp app;
    app.InitInstance(QCoreApplication::arguments());
    return 0;
}
