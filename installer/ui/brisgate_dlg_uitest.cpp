/*
 * Drives the dialog with simulated clicks and key presses against a throwaway folder tree, then
 * compares widget states, dialog results and the files on disk. Two installations are planted
 * before every test slot and removed after it, so no slot sees what another one changed. Each slot
 * builds its own dialog and calls OnInitDialog before looking at it, since detection, captions and
 * box states come from that call. The registry is redirected into the same tree by an environment
 * variable.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

#include "installer/host_text.h"
#include "installer/ui/brisgate_dlg.h"
#include "platform/registry.h"

using namespace sparvik;
using namespace sparvik::brisgate;
namespace fs = std::filesystem;

namespace {

// A file that is missing reads as an empty string, so a comparison with expected text fails
// instead of throwing. Binary mode keeps "\r\n" as two bytes.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary: it is closed at the end of the statement, so the bytes are in the
// file when this returns.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
// Turns "/tmp/a" into "\tmp\a", the form in which the seeded registry values hold their folders.
std::string HostForm(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

}  // namespace

class BrisgateDialog : public QObject {
    Q_OBJECT
    fs::path root, source, hosts;

    // AutoCAD 2024 and CAXA电子图板2018r1 are installed; the CAXA list has
    // the module line from an earlier run.
    void Seed() {
        using registry::Root;
        const fs::path acad = hosts / "acad2024", caxa = hosts / "caxa2018";
        fs::create_directories(acad / "support");
        fs::create_directories(caxa / "bin32");
        // The module line stands directly before the "\r\n", so taking it out leaves exactly the
        // "<Modules>\r\n</Modules>" that the OK test expects.
        WriteFile(caxa / "Modules/CxAutorun.cx", "<Modules>" + std::string(kCaxaModuleLine) + "\r\n</Modules>");
        // CurVer for the user names the machine key below it: "ACAD-7101:804" is repeated in the
        // next key, where AcadLocation gives the folder. The two must agree.
        registry::WriteString(Root::CurrentUser, "SOFTWARE\\Autodesk\\AutoCAD\\R24.3", "CurVer", "ACAD-7101:804");
        registry::WriteString(Root::LocalMachine, "SOFTWARE\\Autodesk\\AutoCAD\\R24.3\\ACAD-7101:804", "AcadLocation",
                              HostForm(acad));
        registry::WriteString(Root::LocalMachine, "SOFTWARE\\CAXA\\CAXA CAD\\18.0", "InstallDir", HostForm(caxa));
        // Each shipped file contains its own name, so a copy can be traced to its source even
        // under another name: acad.dvb is later expected to hold "shipped:tlqr.db".
        for (const char* name : {"tltool.vlx", "tlqr.db", "tlqr14.db", "ovrk18-32.bk"})
            WriteFile(source / name, std::string("shipped:") + name);
    }

    // Maps every path below root to its contents. Folders get the entry "<dir>", so an empty
    // folder made or removed also shows as a difference.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(root))
            files[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<dir>";
        return files;
    }

private slots:
    void init() {
        // The process id keeps test programs running side by side apart; the removal that follows
        // clears what an aborted run with the same id left behind.
        root = fs::temp_directory_path() / ("brisgate-ui-" + std::to_string(::getpid()));
        fs::remove_all(root);
        source = root / "source";
        hosts = root / "hosts";
        fs::create_directories(source);
        ::setenv("SPARVIK_REGISTRY_ROOT", (root / "registry").c_str(), 1);
        // Comes after the environment variable is set, because seeding already writes to the
        // registry.
        Seed();
    }
    void cleanup() {
        fs::remove_all(root);
        ::unsetenv("SPARVIK_REGISTRY_ROOT");
    }

    void foundHostsAreTickedAndEnabledOthersDisabled() {
        CBrisgateDlg dlg(false, source);
        dlg.OnInitDialog();
        QCOMPARE(dlg.findChildren<QCheckBox*>().size(), 36);
        QVERIFY(dlg.Box(1034) == nullptr);
        for (const int id : kBoxOrder) {
            QCheckBox* box = dlg.Box(id);
            QVERIFY(box);
            // The two seeded installations: 1023 is the CAXA one and 1030 the AutoCAD one. The
            // remaining boxes must be both disabled and unticked.
            const bool found = id == 1030 || id == 1023;
            QCOMPARE(box->isEnabled(), found);
            QCOMPARE(box->isChecked(), found);
        }
        QCOMPARE(dlg.Box(1026)->text(), QStringLiteral("CAXA线切割2019    嵌入选择"));
    }

    void normalAndQuietStarts() {
        CBrisgateDlg normal(false, source);
        normal.OnInitDialog();
        QCOMPARE(normal.OkButton()->text(), QStringLiteral("确  认"));
        QCOMPARE(normal.windowTitle(), QStringLiteral("AutoCAD以及CAXA嵌入Tolvane器线切割管理"));
        QVERIFY(normal.windowFlags() & Qt::WindowTitleHint);

        CBrisgateDlg quiet(true, source);
        quiet.OnInitDialog();
        QCOMPARE(quiet.OkButton()->text(), QStringLiteral("下一步"));
        QVERIFY(!(quiet.windowFlags() & Qt::WindowTitleHint));
        QVERIFY(!(quiet.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(quiet.pos(), quiet.screen()->availableGeometry().topLeft());
        QCOMPARE(quiet.width(), normal.width());
        // Width is shared by both starts; only the height differs, by 15 pixels.
        QCOMPARE(quiet.height(), normal.height() - 15);
        // Centred: the normal dialog's middle is the screen's middle.
        const QPoint mid = normal.geometry().center() - normal.screen()->availableGeometry().center();
        // One pixel of slack, because halving an odd width or height rounds.
        QVERIFY(std::abs(mid.x()) <= 1 && std::abs(mid.y()) <= 1);
        QVERIFY(quiet.OkButton()->isDefault());

        // Nothing is cut: every box and the button lie inside the dialogs.
        quiet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&quiet, 60000));
        for (QWidget* w : quiet.findChildren<QWidget*>()) {
            // Other child widgets, such as ones Qt creates for itself, are not held to the layout
            // rule.
            if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QPushButton*>(w) && !qobject_cast<QLabel*>(w)) continue;
            // A child's own position is relative to its parent, so it is mapped into the dialog's
            // coordinates before the test.
            const QRect r(w->mapTo(&quiet, QPoint(0, 0)), w->size());
            QVERIFY2(quiet.rect().contains(r), qPrintable(w->objectName()));
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        }
    }

    // One OK has to do both jobs: 1030 stays ticked and is installed into, while 1023 is unticked
    // and loses its module line.
    void okAppliesTheTicksAndCloses() {
        CBrisgateDlg dlg(false, source);
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        QTest::mouseClick(dlg.Box(1023), Qt::LeftButton);  // remove from CAXA 2018
        QVERIFY(!dlg.Box(1023)->isChecked());
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(ReadFile(hosts / "acad2024/support/acad2024.lsp"), std::string(kCommandLine));
        QCOMPARE(ReadFile(hosts / "acad2024/support/acad.dvb"), std::string("shipped:tlqr.db"));
        QCOMPARE(ReadFile(hosts / "caxa2018/Modules/CxAutorun.cx"), std::string("<Modules>\r\n</Modules>"));
    }

    void escapeChangesNothing() {
        // Taken before the dialog exists, so a write during construction or detection would be
        // noticed as well.
        const auto before = Snapshot();
        CBrisgateDlg dlg(false, source);
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
        // Makes the boxes differ from the detected state, so that there is a choice for Esc to
        // discard.
        QTest::mouseClick(dlg.Box(1030), Qt::LeftButton);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(Snapshot(), before);
        CBrisgateDlg other(false, source);
        other.OnInitDialog();
        other.show();
        QVERIFY(other.close());  // the close box
        QCOMPARE(other.result(), int(QDialog::Rejected));
        QCOMPARE(Snapshot(), before);
    }

    void aboutBoxFromTheContextMenu() {
        CBrisgateDlg dlg(false, source);
        dlg.OnInitDialog();
        QCOMPARE(dlg.contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(dlg.actions().contains(dlg.AboutAction()));
        QCOMPARE(dlg.AboutAction()->text(), QStringLiteral("关于 Brisgate(&A)..."));
        QString title, text;
        // Queued before the trigger because the trigger does not come back until the about box has
        // closed. The timer fires inside that box's own event loop, reads its texts and clicks its
        // button, which lets the test go on.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* about = qobject_cast<CAboutDlg*>(w); about && about->isVisible()) {
                    title = about->windowTitle();
                    for (QLabel* l : about->findChildren<QLabel*>())
                        if (!l->text().isEmpty()) text = l->text();
                    QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
                }
            }
        });
        dlg.AboutAction()->trigger();
        QCOMPARE(title, QStringLiteral("关于 Brisgate"));
        QCOMPARE(text, QStringLiteral("Brisgate 1.0 版"));
    }

    // Runs only when SPARVIK_SHOTS names a folder, which must already exist because saving an
    // image does not create it.
    void screenshots() {
        const QByteArray dir = qgetenv("SPARVIK_SHOTS");
        if (dir.isEmpty()) QSKIP("SPARVIK_SHOTS not set");
        for (const bool quiet : {false, true}) {
            CBrisgateDlg dlg(quiet, source);
            dlg.OnInitDialog();
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg, 60000));
            dlg.grab().save(QString::fromUtf8(dir) + (quiet ? "/brisgate_quiet.png" : "/brisgate_normal.png"));
        }
        CAboutDlg about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about, 60000));
        about.grab().save(QString::fromUtf8(dir) + "/brisgate_about.png");
    }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a source file, not in a header.
QTEST_MAIN(BrisgateDialog)
#include "brisgate_dlg_uitest.moc"
