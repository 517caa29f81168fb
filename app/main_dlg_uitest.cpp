/*
 * Drives the real main window through start-up, exit, configuration trouble, incoming files,
 * timers and the controller link, and checks what the operator is told and what lands on disk. A
 * test builds the application object, then a CSystemInfo, then the dialog on top of both, sets the
 * dialog's hooks in place of its message boxes, and calls OnInitDialog. Timers are mostly fired by
 * calling OnTimer directly, while work that finishes later is awaited with QTRY macros, which keep
 * the event loop turning. The tests share a temporary home folder, emptied before each one, and
 * the global g_closing, which an exit sets.
 */
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/file_list_ctrl.h"
#include "app/folder_tree.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/main_link.h"
#include "app/mode_selector.h"
#include "comm/send_engine.h"
#include "comm/usb_link_sim.h"
#include "config/system_info.h"
#include "config/wall_clock.h"
#include "control/ui/status_strips.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "view/track_view.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {
struct Recorder {
    QStringList texts;
};

// Answers the start-up questions about an unreadable configuration file
// in turn, each with the button of its text; for "配置另存为..." the
// save dialog then gets its file (an empty one leaves it by Escape).
struct BoxAnswer {
    // `file` is read only when `button` is the save-as text; with the other buttons it stays empty
    // and has no effect.
    QString button, file;
};
// Must be called before OnInitDialog, which does not return while a question is open. The call
// itself only starts a timer; its ticks arrive in the modal box's own event loop and do the
// clicking there. Each tick takes at most one step, so {save as, no name} followed by {save as,
// run.dat} needs four: click, Escape, click, name and Return.
void AnswerUnreadableBoxes(std::vector<BoxAnswer> answers) {
    auto* poll = new QTimer;
    // The lambda outlives this call, so the list and the awaited file are held by shared pointers
    // that live as long as the timer's connection.
    auto left = std::make_shared<std::vector<BoxAnswer>>(std::move(answers));
    // Two levels of emptiness: no value means no save dialog is expected, while a value holding an
    // empty string means one is expected and is to be left by Escape.
    auto file = std::make_shared<std::optional<QString>>();
    QObject::connect(poll, &QTimer::timeout, [poll, left, file] {
        QWidget* modal = QApplication::activeModalWidget();
        if (file->has_value()) {
            auto* dlg = qobject_cast<QFileDialog*>(modal);
            // The save dialog may not be up yet on the tick after the click. Nothing has been used
            // up at this point, so the next tick simply tries again.
            if (!dlg) return;
            QCOMPARE(dlg->windowTitle(), QStringLiteral("配置另存为"));
            auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            const QString name = **file;
            // Cleared before the key is sent, so that a tick running while the dialog closes looks
            // for the next question box and does not answer the same dialog twice.
            file->reset();
            if (name.isEmpty()) {
                QTest::keyClick(edit, Qt::Key_Escape);
            } else {
                edit->setText(name);
                QTest::keyClick(edit, Qt::Key_Return);
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal);
                   box && box->objectName() == QStringLiteral("unreadableConfigBox") && !left->empty()) {
            QVERIFY(box->text().startsWith(QStringLiteral("配置文件无法读取")) ||
                    box->text().startsWith(QStringLiteral("配置文件是较新版本")));
            // Copied, not referenced: the erase below would leave a reference to the front element
            // pointing at something else. Taking it off before the click also keeps one answer
            // from serving two boxes.
            const BoxAnswer a = left->front();
            left->erase(left->begin());
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == a.button) chosen = b;
            // Buttons are matched by their exact text, so a changed caption stops here and the
            // failure names the text that was looked for.
            QVERIFY2(chosen, qPrintable(a.button));
            // Set before the click, because the save dialog can open as a result of it and the
            // next tick must already know which name to type.
            if (a.button == QStringLiteral("配置另存为...")) *file = a.file;
            QTest::mouseClick(chosen, Qt::LeftButton);
        }
        // An empty list alone is not the end: after a last answer of save-as the file dialog is
        // still to come, and stopping then would leave it open and OnInitDialog blocked.
        if (left->empty() && !file->has_value()) {
            poll->stop();
            // The timer is inside its own timeout signal here, so it is deleted later from the
            // event loop and not on the spot.
            poll->deleteLater();
        }
    });
    poll->start(20);
}
}  // namespace

// The private slots are run by Qt Test in the order they are declared. init() empties only m_home,
// so tests that put an exchange file into PrivateTempFolder() and still have it at the end remove
// it themselves.
class MainDlgTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home, m_runtime;

    // Starts the application without splash time or voice, and gives null when InitInstance ends
    // in anything but Run, for example when another copy is already running. Callers keep the
    // result in a variable declared before the dialog, which holds on to it and so must be
    // destroyed first.
    std::unique_ptr<CMainApp> NewApp(const QStringList& args) {
        auto app = std::make_unique<CMainApp>();
        app->m_nSplashMs = 0;
        app->m_bWantVoice = false;
        if (app->InitInstance(args) != CMainApp::Start::Run) return nullptr;
        return app;
    }

    static size_t SaveCount(const fs::path& file) {
        std::error_code ec;
        return fs::exists(file, ec) ? 1 : 0;
    }

private slots:
    // Runs once before the first test, so the folders and the simulated USB link are in place
    // before an application object looks at the environment. The link tests depend on "sim": they
    // cast the USB object to SimulatedController.
    void initTestCase() {
        qputenv("SPARVIK_HOME", m_home.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        qputenv("SPARVIK_USB", "sim");
    }

    // Runs before each test. g_closing is global and stays at 1 after an exit, so without the
    // reset the next dialog would begin as one already closing. Tests that start the station twice
    // reset it between the runs themselves.
    void init() {
        for (const auto& e : fs::directory_iterator(m_home.path().toStdString())) fs::remove_all(e.path());
        g_closing = 0;
    }

    void startWithoutConfigurationMakesDefaultsAndNoBackup() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        QVERIFY(app);
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        QStringList messages;
        // Set before OnInitDialog, since start-up already reports through this hook. The list is
        // captured by reference, so it also receives messages that come later from the event loop.
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        QVERIFY(dlg.OnInitDialog());
        QVERIFY(dlg.isVisible());
        // No main file was read, so there was nothing to make a backup from.
        QVERIFY(!fs::exists(CSystemInfo::BackupFilePath()));
        QCOMPARE(system.m_nUiOption, 2);
        QCOMPARE(dlg.m_tabCode->count(), 2);
        QCOMPARE(dlg.m_tabCode->tabText(0), QStringLiteral("程序管理"));
        QCOMPARE(dlg.m_tabCode->tabText(1), QStringLiteral("代码窗口"));
        QVERIFY(dlg.windowTitle().endsWith(dlg.ProductTitle()));
        // The first device of the first layout is selected.
        QCOMPARE(system.m_arrSelected.size(), size_t{1});
        QCOMPARE(system.m_arrSelected[0], CSystemInfo::SelectedPair(0, 0));
        // The roll-over timer is armed for after midnight.
        QVERIFY(dlg.TimerArmed(kTimerRollOver));
        // The timer aims at one second past midnight. The longest wait is from exactly 00:00:00, a
        // full day plus that second: 86400 + 1 = 86401 seconds, or 86401000 ms. The shortest must
        // still be above zero.
        QVERIFY(dlg.TimerPeriod(kTimerRollOver) > 0 && dlg.TimerPeriod(kTimerRollOver) <= 86401000);
    }

    void enterAndEscapeNeverClose() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::keyClick(&dlg, Qt::Key_Return);
        // Lets anything the two keys may have posted be delivered first; otherwise the checks
        // could pass merely because a close was still waiting in the queue.
        QCoreApplication::processEvents();
        QVERIFY(dlg.isVisible());
        QCOMPARE(g_closing, 0);
    }

    // Two runs over the same home folder. The first stands in its own block, so its dialog and
    // application are gone, and with them the claim to be the only copy, before the second starts.
    void exitSavesOnceAndTheNextStartBacksItUp() {
        {
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            dlg.m_messageBoxHook = [](const QString&, const QString&) {};
            dlg.OnInitDialog();
            // Start-up alone does not write the main file, so the one found after OnExit is sure
            // to come from the exit.
            QVERIFY(!fs::exists(CSystemInfo::MainFilePath()));
            dlg.OnExit();
            QCOMPARE(g_closing, 1);
            QVERIFY(fs::exists(CSystemInfo::MainFilePath()));
            // OnExit has written the file by the time it returns, so its time can be taken at
            // once. An equal time after the second request shows that the file was left alone.
            const auto written = fs::last_write_time(CSystemInfo::MainFilePath());
            dlg.OnExit();  // a second exit request does not save again
            QCOMPARE(fs::last_write_time(CSystemInfo::MainFilePath()), written);
            // The window does not disappear inside OnExit. The rest of the exit runs from the
            // event loop, which this macro keeps turning for up to 60 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
            QCOMPARE(system.m_bCleanExit, 1);
        }
        g_closing = 0;
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        QVERIFY(dlg.m_bConfigFromMainFile);
        // The save worker writes it from the bytes read.
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(CSystemInfo::BackupFilePath()), 60000);
        // The backup is made from the bytes of the main file as read, so equal sizes are expected
        // even though the running settings may have changed since.
        QCOMPARE(fs::file_size(CSystemInfo::BackupFilePath()), fs::file_size(CSystemInfo::MainFilePath()));
    }

    // "×" in the title band leaves the station; a generated track not yet
    // saved is offered first: "取消" keeps the window and the track, "不保存"
    // leaves. Alt+F4 asks the same.
    void exitButtonAsksBeforeUnsavedWorkGoes() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        QVERIFY(dlg.m_btnExit && dlg.m_btnExit->isVisible());
        CTrackView& v = *dlg.m_pTrackView;
        v.m_trackA.m_strText = "B0B0B10000GXL1\r\nDD\r\n";
        // Text and mark are set by hand in place of generating a track; the mark is what the exit
        // asks about.
        v.m_trackUnsaved = 1;
        QStringList asked;
        // The hook captures this by reference, so changing the variable further down changes the
        // reply without setting a new hook.
        CMainDlg::UnsavedChoice answer = CMainDlg::UnsavedChoice::Cancel;
        dlg.m_unsavedHook = [&](const QString& text) {
            asked << text;
            return answer;
        };
        QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
        // The click's question is awaited, as it may come through the event loop. Alt+F4 below has
        // asked by the time keyClick returns, so its count is compared directly.
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 60000);
        QVERIFY(asked[0].contains(QStringLiteral("没有存盘")) && asked[0].contains(QStringLiteral("退出")));
        QCOMPARE(g_closing, 0);
        QVERIFY(dlg.isVisible());
        // Cancel must leave the mark as well as the window; with the mark gone, the next exit
        // would drop the track without a question.
        QCOMPARE(int(v.m_trackUnsaved), 1);
        QTest::keyClick(&dlg, Qt::Key_F4, Qt::AltModifier);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(g_closing, 0);
        answer = CMainDlg::UnsavedChoice::Discard;
        QTest::mouseClick(dlg.m_btnExit, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(g_closing, 1, 60000);
        QCOMPARE(asked.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        g_closing = 0;
    }

    void failedSavesAreShownAndKeepTheOldFiles() {
        {
            // At exit: the main file's place cannot be replaced.
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.m_questionHook = [&](const QString& t, const QString&) {
                messages << t;
                return false;  // quit without saving elsewhere
            };
            dlg.OnInitDialog();
            // A directory that is not empty cannot be replaced by a file, whatever the user's
            // rights, so the save is sure to fail. It is made after OnInitDialog, so start-up
            // still sees a home without a configuration.
            fs::create_directories(CSystemInfo::MainFilePath() / "kept");
            dlg.OnExit();
            // Both hooks write to the same list, so a count of one shows that the failure was told
            // once, as the question, with no message box besides it.
            QCOMPARE(messages.size(), 1);
            QVERIFY(messages[0].startsWith(QStringLiteral("配置文件保存失败")));
            QVERIFY(messages[0].contains(QStringLiteral("另存到其他位置")));
            QVERIFY(fs::exists(CSystemInfo::MainFilePath() / "kept"));
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
            // The second half needs a real main file at this path, and the directory would make
            // its Save(0) fail.
            fs::remove_all(CSystemInfo::MainFilePath());
        }
        g_closing = 0;
        {
            // At start-up: the backup copy cannot be written.
            CSystemInfo saved;
            saved.SetDefaults();
            QVERIFY(saved.Save(0));
            // The same obstacle at the backup's path. The main file is good, so the settings load
            // normally and only the copy fails.
            fs::create_directories(CSystemInfo::BackupFilePath() / "kept");
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.OnInitDialog();
            QVERIFY(dlg.m_bConfigFromMainFile);
            // Told when the save worker has failed to write it.
            QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
            QVERIFY(messages[0].startsWith(QStringLiteral("备份配置文件保存失败")));
        }
    }

    // A configuration that is there but cannot be read: said at start-up,
    // never saved over; the operator goes on, and at exit the settings of
    // the run can go to another file, which the operator names in the save
    // dialog.
    void anUnreadableConfigurationIsToldAndKeptAndCanBeSavedElsewhere() {
        // A directory in the file's place exists but cannot be read as a file, which is the case
        // of "there, but unreadable" as opposed to "missing".
        fs::create_directories(CSystemInfo::MainFilePath() / "kept");
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        QStringList messages, questions;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        dlg.m_questionHook = [&](const QString& t, const QString&) {
            questions << t;
            return true;
        };
        AnswerUnreadableBoxes({{QStringLiteral("继续运行（不保存配置）"), {}}});
        QVERIFY(dlg.OnInitDialog());
        // Then, without a backup, that the station runs on the defaults.
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].startsWith(QStringLiteral("配置文件无法读取")));
        QVERIFY(messages[1].startsWith(QStringLiteral("备份配置文件读取失败")));
        QVERIFY(!dlg.m_bConfigFromMainFile);
        const fs::path elsewhere = fs::path(m_home.path().toStdString()) / "saved-elsewhere.dat";
        // Queued before OnExit because OnExit blocks in the save dialog. The timer fires in that
        // dialog's event loop, finds it as the active modal widget and types the name.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            auto* edit = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(QString::fromStdString(elsewhere.string()));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        dlg.OnExit();
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].startsWith(QStringLiteral("配置文件无法读取")));
        QVERIFY(fs::is_directory(CSystemInfo::MainFilePath() / "kept"));
        QVERIFY(fs::exists(elsewhere));
        CSystemInfo back;
        fs::remove_all(CSystemInfo::MainFilePath());
        // Load() reads from the main file's path, so the directory is cleared away and the saved
        // file moved there to be read back.
        fs::rename(elsewhere, CSystemInfo::MainFilePath());
        QCOMPARE(back.Load(), 1);
        // The mark of a clean exit is in the file, so what was saved elsewhere is the state at
        // exit and not an earlier one.
        QCOMPARE(back.m_bCleanExit, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
    }

    // The same question at start-up, answered the other two ways: quitting
    // ends before anything is written or shown; another file takes the
    // run's saves at once and at exit, and the unreadable file stays.
    void anUnreadableConfigurationOffersAnotherFileOrQuitAtStartUp() {
        const fs::path home = m_home.path().toStdString();
        // This directory is made once and serves both halves: the second start finds the same
        // unreadable configuration the first one left untouched.
        const fs::path kept = CSystemInfo::MainFilePath() / "kept";
        {
            fs::create_directories(kept);
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            AnswerUnreadableBoxes({{QStringLiteral("退出"), {}}});
            // Quitting makes OnInitDialog return false, and the window has never been shown.
            QVERIFY(!dlg.OnInitDialog());
            QVERIFY(!dlg.isVisible());
            QVERIFY(messages.size() >= 1 && messages[0].startsWith(QStringLiteral("配置文件无法读取")));
            QVERIFY(fs::is_directory(kept));
            // Nothing of the run was written: no backup, no other file.
            std::vector<std::string> files;
            for (const auto& e : fs::directory_iterator(home)) files.push_back(e.path().filename().string());
            // The home folder must hold exactly one entry, the obstacle itself. Comparing the
            // whole listing also catches a file under a name the test does not know.
            QCOMPARE(files, std::vector<std::string>{CSystemInfo::MainFilePath().filename().string()});
        }
        g_closing = 0;
        {
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages, questions;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.m_questionHook = [&](const QString& t, const QString&) {
                questions << t;
                return true;
            };
            // The save dialog left without a name asks again; then
            // another file.
            const fs::path other = home / "run.dat";
            const QString elsewhere = QStringLiteral("配置另存为...");
            AnswerUnreadableBoxes({{elsewhere, {}}, {elsewhere, QString::fromStdString(other.string())}});
            QVERIFY(dlg.OnInitDialog());
            // Checked straight after OnInitDialog: the chosen file is written during start-up, not
            // first at the exit.
            QVERIFY(fs::exists(other));
            QVERIFY(fs::is_directory(kept));
            // A change of the run is saved there, and so is the exit,
            // without a question.
            system.m_nFtpPort = 2121;
            // Save(0) would normally write the main file; after the choice it goes to run.dat. The
            // port 2121 is a marker that can be found in the file read back below.
            QVERIFY(system.Save(0));
            dlg.OnExit();
            QVERIFY2(questions.isEmpty(), qPrintable(questions.join('|')));
            QVERIFY(fs::is_directory(kept));
            fs::remove_all(CSystemInfo::MainFilePath());
            fs::rename(other, CSystemInfo::MainFilePath());
            CSystemInfo back;
            QCOMPARE(back.Load(), 1);
            QCOMPARE(back.m_nFtpPort, 2121);
            QCOMPARE(back.m_bCleanExit, 1);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        }
    }

    // One byte of the configuration damaged: the start-up keeps a copy of it
    // beside it and says which, and that the backup was loaded; the exit
    // saves over the damaged file and the copy stays. Then a file of a newer
    // version: said at start-up, never saved over, not even at exit.
    void aDamagedConfigurationIsKeptAndANewerOneNeverSavedOver() {
        const fs::path home = m_home.path().toStdString();
        {
            CSystemInfo saved;
            saved.SetDefaults();
            saved.m_nFtpPort = 4021;
            QVERIFY(saved.Save(0));
            // Save(0) writes the main file and Save(1) the backup, both with port 4021. Finding
            // 4021 after the main file is damaged therefore shows that the backup was used.
            QVERIFY(saved.Save(1));
        }
        auto readBytes = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        auto writeBytes = [](const fs::path& p, const std::string& b) {
            std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
        };
        std::string damaged = readBytes(CSystemInfo::MainFilePath());
        // The exclusive-or flips a single bit, so the byte is sure to differ from before, whatever
        // its value, and the file keeps its length.
        damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x04);
        writeBytes(CSystemInfo::MainFilePath(), damaged);
        fs::path kept;
        {
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages, questions;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.m_questionHook = [&](const QString& t, const QString&) {
                questions << t;
                return false;
            };
            QVERIFY(dlg.OnInitDialog());
            // Only the start of the copy's name is known here, the main file's name plus
            // ".damaged-", so the folder is searched for it.
            for (const auto& e : fs::directory_iterator(home))
                if (e.path().filename().string().starts_with(CSystemInfo::MainFilePath().filename().string() +
                                                             ".damaged-"))
                    kept = e.path();
            QVERIFY(!kept.empty());
            QCOMPARE(readBytes(kept), damaged);
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages[0].contains(QStringLiteral("从备份配置文件恢复")), qPrintable(messages[0]));
            QVERIFY2(messages[0].contains(QString::fromStdString(kept.string())), qPrintable(messages[0]));
            QCOMPARE(int(system.m_nFtpPort), 4021);
            dlg.OnExit();
            // Unlike an unreadable or newer file, a damaged one is saved over at exit without
            // asking, because its bytes are already kept in the copy.
            QVERIFY2(questions.isEmpty(), qPrintable(questions.join('|')));
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        }
        g_closing = 0;
        QCOMPARE(readBytes(kept), damaged);
        {
            CSystemInfo back;
            QCOMPARE(back.Load(), 1);
            QCOMPARE(int(back.m_nFtpPort), 4021);
        }

        // A newer version's file, whole.
        std::string newer = readBytes(CSystemInfo::MainFilePath());
        // The byte at offset 4 carries the version. It is changed first, because the sum computed
        // next has to cover it.
        newer[4] = static_cast<char>(kConfigVersion + 1);
        {
            std::vector<uint8_t> image(newer.begin(), newer.end());
            const uint32_t sum = ConfigByteSum(image);
            // The sum is stored at offsets 8 to 11, lowest byte first: 0x00012345 becomes 45 23 01
            // 00. With a fitting sum the file can be turned down only for its version, not as
            // damaged.
            for (int i = 0; i < 4; ++i) newer[8 + static_cast<size_t>(i)] = static_cast<char>(sum >> (8 * i));
        }
        writeBytes(CSystemInfo::MainFilePath(), newer);
        {
            auto app = NewApp({QStringLiteral("Sparvik")});
            CSystemInfo system;
            CMainDlg dlg(*app, system);
            QStringList messages, questions;
            dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
            dlg.m_questionHook = [&](const QString& t, const QString&) {
                questions << t;
                return false;  // quit without saving elsewhere
            };
            AnswerUnreadableBoxes({{QStringLiteral("继续运行（不保存配置）"), {}}});
            QVERIFY(dlg.OnInitDialog());
            QVERIFY(!messages.isEmpty());
            QVERIFY2(messages[0].startsWith(QStringLiteral("配置文件是较新版本的程序保存的")), qPrintable(messages[0]));
            QCOMPARE(int(system.m_nFtpPort), 4021);  // the backup's
            // A setting that differs from the file's, so that a save over it would show in the
            // byte comparison below.
            system.m_nFtpPort = 2222;
            dlg.OnExit();
            QCOMPARE(questions.size(), 1);
            QVERIFY2(questions[0].startsWith(QStringLiteral("配置文件是较新版本的程序保存的")), qPrintable(questions[0]));
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        }
        QCOMPARE(readBytes(CSystemInfo::MainFilePath()), newer);
        // The newer file is kept by not being touched, so no further ".damaged-" copy may appear;
        // the only one allowed is that of the first start.
        for (const auto& e : fs::directory_iterator(home))
            QVERIFY2(e.path() == kept || e.path().filename().string().find(".damaged-") == std::string::npos,
                     e.path().c_str());
    }

    void quietStartKeepsTheExchangeFileANormalStartDeletesIt() {
        const fs::path exh = PrivateTempFolder() / "exh.tlexh";
        std::ofstream(exh) << "LINE";
        {
            auto app = NewApp({QStringLiteral("/usr/bin/Sparvik"), QStringLiteral("1")});
            QVERIFY(app->m_bQuietStart);
            // The quiet start leaves the file in place, and the second block relies on that: it
            // needs the same file to see it deleted. The first application must be gone by then,
            // or the second start would be handed over to it.
            QVERIFY(fs::exists(exh));
        }
        {
            // "x1" ends in 1 but is not a word of its own, so this counts as a normal start.
            auto app = NewApp({QStringLiteral("/usr/bin/Sparvik"), QStringLiteral("x1")});
            QVERIFY(!app->m_bQuietStart);
            QVERIFY(!fs::exists(exh));
        }
    }

    void quietStartAfterACrashedCopyKeepsTheExchangeFile() {
        // The name a killed copy left behind: a socket nobody listens on.
        const std::string name = (PrivateTempFolder() / "TLSPARVIKEEXE").string();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed above, so the
        // last byte stays zero and the name is terminated even when cut.
        std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
        // bind() creates the name in the file system and close() does not remove it. As listen()
        // is never called, a connection to it is refused, just as after a killed copy.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
        const fs::path exh = PrivateTempFolder() / "exh.tlexh";
        std::ofstream(exh) << "LINE";
        auto app = NewApp({QStringLiteral("/usr/bin/Sparvik"), QStringLiteral("1")});
        // The start must take over the dead name and run; handing over to a copy that no longer
        // exists would give null here.
        QVERIFY(app);
        QVERIFY(app->m_bQuietStart);
        QVERIFY(fs::exists(exh));
        fs::remove(exh);
    }

    void theIncomingFileTimerWithoutAFileLeavesTheFolderShown() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        // A folder restored at start-up, then the timer's tick.
        dlg.m_editFolder->setText(QStringLiteral("/data/nc/"));
        // Both places end in "/", a folder without a file name. A tick with an empty incoming name
        // has nothing to show and must overwrite neither.
        system.m_strCurrentFile = "/data/nc/";
        dlg.m_strIncomingFile.clear();
        dlg.OnTimer(kTimerIncomingFile);
        QCOMPARE(dlg.m_editFolder->text(), QStringLiteral("/data/nc/"));
        QCOMPARE(system.m_strCurrentFile, std::string("/data/nc/"));
    }

    // The file the configuration names is still waiting to come up when the
    // operator picks another folder in the tree: the folder box stays with
    // the folder the list shows, so files written there are listed.
    void aFolderChosenBeforeTheStartUpFileCameUpKeepsTheFolderBox() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QVERIFY(dlg.OnInitDialog());
        QTemporaryDir configured, chosen;
        // The file is only named, not created. What matters is that a name is waiting and its
        // timer is running when the folder is chosen.
        dlg.m_strIncomingFile = ToCp936(configured.filePath(QStringLiteral("111.3b")));
        dlg.SetTimer(kTimerIncomingFile, 600);
        system.m_arrFolderLinks = {{"jobs", chosen.path().toStdString(), 0}};
        // The tree is built from the links, so they have to be set first; otherwise there would be
        // no item 0 to select.
        dlg.m_folderTree->InitTree();
        // Stands for the operator's click. The choice has to change the list, the folder box and
        // the waiting timer together.
        dlg.m_folderTree->setCurrentItem(dlg.m_folderTree->LinkItem(0));
        const std::string folder = ToCp936(chosen.path()) + "/";
        QCOMPARE(dlg.ShownFolder(), folder);
        QVERIFY(!dlg.TimerArmed(kTimerIncomingFile));
        // Had the timer been left, its tick would move the box alone.
        dlg.OnTimer(kTimerIncomingFile);
        QCOMPARE(dlg.ShownFolder(), folder);
        QCOMPARE(dlg.m_fileList->Core().Folder(), folder);
        // A program saved into the shown folder reaches the list.
        std::ofstream(fs::path(chosen.path().toStdString()) / "part.3B") << "B0B0B1000GXL1\r\nDD\r\n";
        // The list notices the new file by itself, some time after it is written, so the row is
        // awaited; RowOf gives a negative number until then.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_fileList->Core().RowOf("part.3B") >= 0, 60000);
    }

    void onlyThePrivateExchangeFileIsTheCadDrawing() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        // The same file name in three folders. Only the one directly in the private folder is the
        // drawing; neither a public folder nor a subfolder of the private one counts.
        const struct {
            std::string path;
            bool drawing;
        } cases[] = {
            {PathToCp936(PrivateTempFolder()) + "/exh.tlexh", true},
            {"/tmp/exh.tlexh", false},
            {PathToCp936(PrivateTempFolder()) + "/sub/exh.tlexh", false},
        };
        for (const auto& c : cases) {
            // Put back in each round, so that "before" afterwards means this tick left the box
            // alone and is not left over from an earlier case.
            dlg.m_editFileName->setText(QStringLiteral("before"));
            dlg.m_strIncomingFile = c.path;
            dlg.OnTimer(kTimerIncomingFile);
            // The drawing leaves the boxes alone; an ordinary file is shown.
            QCOMPARE(dlg.m_editFileName->text(), c.drawing ? QStringLiteral("before") : QStringLiteral("exh.tlexh"));
        }
    }

    void theCadDrawingAsksOverAnUnsavedTrackAndBecomesTheCanvas() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        QStringList asked;
        bool answer = false;
        dlg.m_questionHook = [&](const QString& text, const QString& title) {
            // Title and text go into one string, so a single comparison checks both.
            asked << title + QLatin1Char('|') + text;
            return answer;
        };
        dlg.OnInitDialog();
        // The plug-in renames its finished file into the private folder.
        const fs::path exh = PrivateTempFolder() / "exh.tlexh";
        const fs::path tmp = PrivateTempFolder() / "exh.tmp";
        // The quoted first line names the drawing, and two records follow it. A successful read is
        // therefore recognised by exactly two elements.
        std::ofstream(tmp, std::ios::binary) << "\"part.dwg\"\r\n1,0,0,40,0\r\n1,40,0,40,30\r\n";
        fs::rename(tmp, exh);
        CTrackView& v = *dlg.m_pTrackView;
        v.m_trackUnsaved = 1;
        const size_t before = v.m_drawing.m_arrElements.size();

        dlg.m_strIncomingFile = PathToCp936(exh);
        dlg.OnTimer(kTimerIncomingFile);
        QCOMPARE(asked, QStringList{QStringLiteral("CAD交互请求|终止当前的编程操作，读取CAD交互数据吗？")});
        QCOMPARE(dlg.m_modeSelector->m_nMode, 3);
        // Gives a read that might have been started time to finish. Without the wait, "nothing
        // changed" could hold only because it was checked too early.
        QTest::qWait(50);
        QCOMPARE(v.m_drawing.m_arrElements.size(), before);  // No: nothing changes
        QCOMPARE(v.m_trackUnsaved, uint8_t{1});

        answer = true;
        // Yes, but the file cannot be read by then: the track that stays on
        // the canvas keeps its unsaved mark.
        fs::rename(exh, tmp);
        dlg.m_strIncomingFile = PathToCp936(exh);
        dlg.OnTimer(kTimerIncomingFile);
        QCOMPARE(asked.size(), 2);
        QTest::qWait(50);
        QCOMPARE(v.m_drawing.m_arrElements.size(), before);
        QCOMPARE(v.m_trackUnsaved, uint8_t{1});
        fs::rename(tmp, exh);

        dlg.m_strIncomingFile = PathToCp936(exh);
        dlg.OnTimer(kTimerIncomingFile);
        QCOMPARE(asked.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(v.m_drawing.m_arrElements.size(), size_t{2}, 60000);
        // The unsaved track has been replaced with the operator's consent, so its mark goes too,
        // but only once the drawing has really been read.
        QCOMPARE(v.m_trackUnsaved, uint8_t{0});
        // The program name is the drawing's name without its extension, while the track's file
        // name keeps it and gets "CAD\" in front.
        QCOMPARE(v.m_programName, std::string("part"));
        QCOMPARE(v.m_trackA.m_strFileName, std::string("CAD\\part.dwg"));
        // The status strip names the drawing while programming, and the
        // current device's program in the other modes.
        QCOMPARE(dlg.m_statusBar->Caption(1026), QStringLiteral("图纸"));
        QCOMPARE(dlg.m_statusBar->Caption(1032), QStringLiteral("part"));
        // The caption drops folder and extension: "/nc/gear.3B" is shown as "gear".
        dlg.m_modeSelector->GetCurrentDevice()->m_taskTop.m_strTaskFileName = "/nc/gear.3B";
        dlg.m_modeSelector->SelectMode({}, 0);
        QCOMPARE(dlg.m_statusBar->Caption(1026), QStringLiteral("程序"));
        QCOMPARE(dlg.m_statusBar->Caption(1032), QStringLiteral("gear"));
        fs::remove(exh);
    }

    void aQuietStartTakesTheCadDrawingWithoutAsking() {
        const fs::path exh = PrivateTempFolder() / "exh.tlexh";
        // Written before the start, since a quiet start keeps the file and picks it up by itself;
        // no tick is fired by hand here. Five records follow the name, hence five elements below.
        std::ofstream(exh, std::ios::binary) << "\"quiet.exb\"\r\n3,0,0,5\r\n1,-20,-10,20,-10\r\n1,20,-10,20,10\r\n2,0,10,20,0,180\r\n1,-20,10,-20,-10\r\n";
        auto app = NewApp({QStringLiteral("/usr/bin/Sparvik"), QStringLiteral("1")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        bool asked = false;
        // The assignment is also the return value: a question would be noted and answered with
        // yes, so the drawing would still arrive and only the last check would fail.
        dlg.m_questionHook = [&](const QString&, const QString&) { return asked = true; };
        dlg.OnInitDialog();
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_pTrackView->m_drawing.m_arrElements.size(), size_t{5}, 60000);
        QCOMPARE(dlg.m_pTrackView->m_programName, std::string("quiet"));
        QVERIFY(!asked);
        // SPARVIK_SCREENSHOT=<file>: the station with the drawing, to look at.
        if (const char* shot = std::getenv("SPARVIK_SCREENSHOT")) {
            dlg.resize(1400, 900);
            dlg.show();
            dlg.m_modeSelector->SelectMode({}, 3);  // the quiet start leaves the mode alone
            QTest::qWait(200);
            dlg.grab().save(QString::fromLocal8Bit(shot));
        }
        fs::remove(exh);
    }

    void rollOverIsArmedForOneSecondAfterMidnight() {
        // 23:59:58 local time: the first roll-over comes three seconds later.
        LocalDateTime t{2026, 12, 17, 23, 59, 58};
        // The source reads t by reference, so assigning to t moves the clock. It is set before
        // OnInitDialog, which arms the timer from it.
        SetWallClockSource([&] { return FromLocal(t); });
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        // Two seconds to midnight and one beyond it: 2 + 1 = 3 seconds.
        QCOMPARE(dlg.TimerPeriod(kTimerRollOver), 3000);
        // It fires at 00:00:01 and re-arms itself for the next day.
        t = {2026, 12, 18, 0, 0, 1};
        dlg.OnTimer(kTimerRollOver);
        // From 00:00:01 to the same second of the next day is exactly 24 hours, 86400 seconds.
        QCOMPARE(dlg.TimerPeriod(kTimerRollOver), 86400000);
        // The clock is set back an hour: re-armed from the new time.
        t = {2026, 12, 17, 23, 0, 1};
        dlg.OnTimeChange();
        // From 23:00:01 to 00:00:01 is one hour. Without re-arming, the timer would still run for
        // the day counted from the old time.
        QCOMPARE(dlg.TimerPeriod(kTimerRollOver), 3600000);
        // The source refers to the local t, so it must be taken out before the test returns; later
        // tests would otherwise read a variable that is gone.
        SetWallClockSource(nullptr);
    }

    void startUpIdentifiesTheSimulatedControllerAndExitClosesItOnce() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        QStringList messages;
        dlg.m_messageBoxHook = [&](const QString& t, const QString&) { messages << t; };
        dlg.OnInitDialog();
        QVERIFY(messages.isEmpty());
        QVERIFY(dlg.Link() && dlg.Link()->IsOpen());
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        // The cast gives null for a link that is not simulated, so this also confirms that the
        // environment setting took effect.
        QVERIFY(sim);
        QCOMPARE(sim->OpenCount(), 1);
        // The hello goes out at once and its answer brings the link up.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        QCOMPARE(dlg.m_bAwaitIdentify, 0);
        // The answer has removed the hello from the queue; a frame still at the head would be what
        // the watchdog acts on.
        QVERIFY(system.g_wireQueue.empty());
        dlg.OnExit();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        QVERIFY(!dlg.Link()->IsOpen());
        // Leaving closes the link once and not again when the window goes. The link object itself
        // outlives the exit, so the counters can still be read.
        QCOMPARE(sim->CloseCount(), 1);
        QVERIFY(system.g_systemQueue.empty());
    }

    void watchdogResetsALinkThatStopsAnswering() {
        auto app = NewApp({QStringLiteral("Sparvik")});
        CSystemInfo system;
        CMainDlg dlg(*app, system);
        dlg.m_messageBoxHook = [](const QString&, const QString&) {};
        dlg.OnInitDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LinkUp(), 60000);
        auto* sim = dynamic_cast<SimulatedController*>(&dlg.Link()->Usb());
        // Silenced only after the link is up. The stall is then one of a working link, not a start
        // that never got an answer.
        sim->SetAnswering(false);
        // A command to the controller itself stays at the head unanswered.
        dlg.Link()->Engine().QueueLinkHello();
        QTRY_VERIFY_WITH_TIMEOUT(!system.g_wireQueue.empty(), 60000);
        QVERIFY(dlg.TimerArmed(kTimerWatchdog));
        QCOMPARE(dlg.TimerPeriod(kTimerWatchdog), 10000);
        // One period with the same head frame: the link is reset and opened again.
        dlg.OnTimer(kTimerWatchdog);
        QCOMPARE(sim->CloseCount(), 1);
        // One opening at start-up and one by the reset make two.
        QCOMPARE(sim->OpenCount(), 2);
        // Only the new hello waits; the stalled frame was dropped.
        QVERIFY(system.g_wireQueue.size() <= 1);
        sim->SetAnswering(true);
    }

    void quietCommandLines() {
        // The cases fit one rule: the joined command line ends in a space and a 1. "Sparvik a 1"
        // does, "Sparvik x1" has an x before the 1, and "Sparvik 1 " ends in a space.
        const struct {
            QStringList args;
            bool quiet;
        } cases[] = {
            {{"Sparvik", "1"}, true},
            {{"Sparvik", "a 1"}, true},
            {{"Sparvik", "x1"}, false},
            {{"Sparvik", "1 "}, false},
            {{"Sparvik"}, false},
        };
        for (const auto& c : cases) QCOMPARE(CMainApp::IsQuietCommandLine(c.args), c.quiet);
    }

    void secondStartHandsOver() {
        auto first = NewApp({QStringLiteral("Sparvik")});
        QVERIFY(first);
        // Built here and not by NewApp, which would turn the handed-over result into a plain null.
        CMainApp second;
        second.m_nSplashMs = 0;
        second.m_bWantVoice = false;
        // Watches the first copy before the second starts, so the request cannot be missed.
        QSignalSpy woken(&first->m_instance, &SingleInstance::activateRequested);
        QCOMPARE(second.InitInstance({QStringLiteral("Sparvik"), QStringLiteral("1")}), CMainApp::Start::HandedOver);
        // The request reaches the first copy through its event loop, after the second has already
        // returned, so it is awaited.
        QTRY_COMPARE_WITH_TIMEOUT(woken.count(), 1, 60000);
    }
};

// Creates the QApplication that the widgets need and runs the slots. The class is declared in a
// .cpp with Q_OBJECT, so the moc file has to be included after it.
QTEST_MAIN(MainDlgTest)
#include "main_dlg_uitest.moc"
