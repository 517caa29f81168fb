// The process library editor and the device library creation, driven as a
// user drives them, on real library files in a program folder of their own.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/device_info.h"
#include "config/process_library_file.h"
#include "config/system_info.h"
#include "config/ui/create_device_lib_dlg.h"
#include "config/ui/process_lib_dlg.h"
#include "platform/codepage.h"
#include "widgets/value_input_dlg.h"

using namespace sparvik;
namespace fs = std::filesystem;

namespace {

// Program folder for the whole run, made in initTestCase() and named by SPARVIK_HOME. init()
// empties it before each test, so nothing put there lasts from one test to the next.
fs::path g_home;

// Callable in the shape of the dialogs' message hook. Text and title of a message have the same
// index in the two lists.
struct Messages {
    QStringList texts, titles;
    void operator()(const QString& t, const QString& title) {
        texts << t;
        titles << title;
    }
};

// Reads the first four bytes as a little-endian number: 67 00 00 00 in hex gives 103. The buffer
// starts as zeros, so bytes that a missing or short file does not supply count as 0. The top byte
// is widened to unsigned before the shift, since 128 or more shifted by 24 would not fit a signed
// int.
uint32_t FileVersion(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    uint8_t b[4]{};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// Before each test init() writes a system library with known contents and loads it into a device.
// Tests open the editor on that device with Open(), type into fields, press the store, save or
// cancel button, and compare the live table through Record() or read the file back. The dialog for
// creating a device library is built locally in its own tests, mostly without the editor. Edits go
// to the live table as soon as they are stored; the file changes only on saving.
class LibraryDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<CSystemInfo> sys;
    // Not owned: points into sys, so init() has to fetch it again whenever it replaces the system.
    CDeviceInfo* dev = nullptr;
    // A new object for each Open(), so counts refer to the current dialog alone. The hook holds a
    // share of its own, so a dialog being replaced never writes to a list that is gone.
    std::shared_ptr<Messages> msgs;
    std::unique_ptr<CProcessLibDlg> dlg;

    // Takes the widget to search because two kinds of dialog are tested here. A missing control
    // ends the program, so the result is never null.
    template <class T>
    T* Get(QWidget* w, const char* id) {
        T* c = w->findChild<T*>(QString::fromLatin1(id));
        if (!c) qFatal("no control %s", id);
        return c;
    }
    // The first key replaces the selected old text. The check at the end makes sure the field took
    // every character, so a refusal seen later comes from the dialog and not from a field that cut
    // the input short.
    void Type(QWidget* w, const char* id, const QString& text) {
        QLineEdit* e = Get<QLineEdit>(w, id);
        e->selectAll();
        QTest::keyClicks(e, text);
        QCOMPARE(e->text(), text);
    }
    void Open() {
        dlg = std::make_unique<CProcessLibDlg>(*sys, dev);
        msgs = std::make_shared<Messages>();
        dlg->m_messageHook = [m = msgs](const QString& t, const QString& title) { (*m)(t, title); };
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get(), 60000));
    }
    // Returns a reference into the live table of the device. To compare before and after, a test
    // has to copy the record, as badFieldWritesNothing() does.
    ProcessStepRecord& Record(int m, int t, int c, int g, int s) {
        return dev->m_pProcessLib->steps[static_cast<size_t>(ProcessStepIndex(m, t, c, g, s))];
    }

private slots:
    void initTestCase() {
        g_home = fs::temp_directory_path() / ("libdlg-" + std::to_string(::getpid()));
        fs::remove_all(g_home);
        fs::create_directories(g_home);
        ::setenv("SPARVIK_HOME", g_home.c_str(), 1);
    }
    void cleanupTestCase() { fs::remove_all(g_home); }

    // Also called for each row of machineFieldsAtAndPastTheirEdges(), which drops the dialog first
    // because the system under it is replaced here.
    void init() {
        for (const auto& e : fs::directory_iterator(g_home)) fs::remove_all(e.path());
        sys = std::make_unique<CSystemInfo>();
        sys->SetDefaults();
        FillDefaultMaterialNames(sys->m_processLib);
        // Fills the table with a pattern that tells records apart. The remainder by 200 fits a
        // byte; records 5 and 205 share the current 5 but differ in the bound, 5 against 2.
        for (int i = 0; i < kProcessStepCount; ++i) {
            sys->m_processLib.steps[static_cast<size_t>(i)].current = static_cast<uint8_t>(i % 200);
            sys->m_processLib.steps[static_cast<size_t>(i)].thicknessBound = static_cast<uint8_t>(i % 7);
        }
        // Written before the load below, so that the device gets this table from the system path.
        QVERIFY(WriteProcessLibraryFile(sys->m_processLibs.SystemPath(), sys->m_processLib));
        dev = sys->GetDevice(0, 0);
        QVERIFY(LoadSystemProcessLibrary(*dev, sys->m_processLibs));
    }
    // Drops just the dialog; the system stays until the next init() replaces it.
    void cleanup() { dlg.reset(); }

    // Has to stay the first test that stores a nonzero tracking value: the hint appears once per
    // process and the tests run in the order of declaration, so an earlier one would use it up.
    void negativePressureAndHintOnce() {
        Open();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("工艺库编辑---系统工艺库"));
        Get<QComboBox>(dlg.get(), "id1177")->setCurrentIndex(2);
        QTableWidget* list = Get<QTableWidget>(dlg.get(), "id1179");
        QCOMPARE(list->rowCount(), 3);
        // Makes row 1 current; the fields typed next are stored in the record of that row.
        list->setCurrentCell(1, 0);
        Type(dlg.get(), "id1063", "7");
        Type(dlg.get(), "id1058", "5");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        // The typed 7 is limited to 3 without a message.
        QCOMPARE(int(Record(0, 0, 2, 0, 1).negPressure), 3);
        QCOMPARE(int(Record(0, 0, 2, 0, 1).tracking), 5);
        // The list shows the stored value, not the typed one.
        QCOMPARE(list->item(1, 10)->text(), QStringLiteral("3"));
        QCOMPARE(msgs->texts.size(), 1);
        QVERIFY(msgs->texts[0].startsWith(QStringLiteral("这里的跟踪值必须是")));
        QCOMPARE(msgs->titles[0], QStringLiteral("提示"));
        list->setCurrentCell(2, 0);
        Type(dlg.get(), "id1058", "9");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        QCOMPARE(msgs->texts.size(), 1);  // once per run, even in a new dialog
        Open();
        Type(dlg.get(), "id1058", "4");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        QCOMPARE(msgs->texts.size(), 0);
    }

    // One refused field holds back the whole record: the valid 1 for the negative pressure is not
    // stored either, and the table does not count as modified.
    void badFieldWritesNothing() {
        Open();
        const ProcessStepRecord before = Record(0, 0, 0, 0, 0);
        Type(dlg.get(), "id1044", "9");  // wire speed -8..8
        Type(dlg.get(), "id1063", "1");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        QCOMPARE(msgs->texts.size(), 1);
        QVERIFY(msgs->texts[0].contains(QStringLiteral("-8")));
        QVERIFY(Record(0, 0, 0, 0, 0) == before);
        QCOMPARE(dlg->m_bModified, 0);
    }

    // The editor reads the machine's fields as the HF panel does: each value
    // at its edges is stored, one past it is refused naming the field and
    // writes nothing (power 255 once went out as 15, 16 as 0).
    void machineFieldsAtAndPastTheirEdges() {
        // Each row is a field, a text and the name that the refusal must start with. Values come
        // in pairs around an edge, such as 15 and 16 or -8 and -9. The negative pressure is
        // otherwise limited, as 7 is to 3 above, but 1e999 is beyond the range of a double and is
        // refused.
        struct Row {
            const char* id;
            const char* text;
            const char8_t* field;  // null: stored
        } rows[] = {
            {"id1060", "1", nullptr},    {"id1060", "15", nullptr},     {"id1060", "16", u8"功放"},
            {"id1060", "0", u8"功放"},   {"id1060", "255", u8"功放"},   {"id1044", "-8", nullptr},
            {"id1044", "8", nullptr},    {"id1044", "-9", u8"丝速"},    {"id1050", "255", nullptr},
            {"id1050", "256", u8"限速"}, {"id1050", "0.5", u8"限速"},   {"id1050", "-1", u8"限速"},
            {"id1058", "255", nullptr},  {"id1058", "256", u8"跟踪"},   {"id1019", "255", nullptr},
            {"id1019", "256", u8"脉宽"}, {"id1019", "2.5", u8"脉宽"},   {"id1051", "255", nullptr},
            {"id1051", "256", u8"自定义"}, {"id1063", "1e999", u8"负压"},
        };
        // Every row starts from a new system and a new dialog, so a stored value cannot help or
        // hide the next one.
        for (const Row& r : rows) {
            dlg.reset();
            init();
            Open();
            const ProcessStepRecord before = Record(0, 0, 0, 0, 0);
            // These four values are valid and differ from the record. An accepted row therefore
            // always changes it, and a refused row shows that they were held back as well. id1051
            // comes first because a nonzero value there enables id1019.
            Type(dlg.get(), "id1051", "5");  // pulse columns on
            Type(dlg.get(), "id1019", "3");
            Type(dlg.get(), "id1059", "2");
            Type(dlg.get(), "id1060", "4");
            // Overwrites one of the valid values when the row names the same field.
            Type(dlg.get(), r.id, QString::fromLatin1(r.text));
            QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
            const QString what = QString::fromLatin1(r.id) + "=" + r.text;
            // The tracking hint of a nonzero tracking value is no refusal.
            const QStringList refusals = msgs->texts.filter(QStringLiteral("应为 "));
            if (!r.field) {
                QVERIFY2(refusals.isEmpty(), qPrintable(what + ": " + refusals.join("|")));
                QVERIFY2(!(Record(0, 0, 0, 0, 0) == before), qPrintable(what));
                continue;
            }
            QCOMPARE(refusals.size(), 1);
            // No tracking hint may come along with a refusal, as nothing was stored.
            QCOMPARE(msgs->texts.size(), 1);
            // The names are char8_t literals, so their bytes are passed to fromUtf8() as plain
            // char.
            QVERIFY2(refusals[0].startsWith(QString::fromUtf8(reinterpret_cast<const char*>(r.field)) + "应为 "),
                     qPrintable(what + ": " + refusals[0]));
            QVERIFY2(Record(0, 0, 0, 0, 0) == before, qPrintable(what));
            QCOMPARE(dlg->focusWidget(), static_cast<QWidget*>(Get<QLineEdit>(dlg.get(), r.id)));
        }
    }

    // The pulse width can be edited only once id1051 is not zero. The list works out the average
    // current from the device's current factor and from the values as stored.
    void averageCurrentOfAGeneratorDevice() {
        dev->m_nTransferMode = kTransferControllerC;
        dev->m_fCurrentFactor = 43.75f;
        Open();
        QVERIFY(!Get<QLineEdit>(dlg.get(), "id1019")->isEnabled());
        Type(dlg.get(), "id1051", "5");
        QVERIFY(Get<QLineEdit>(dlg.get(), "id1019")->isEnabled());
        Type(dlg.get(), "id1019", "3");
        // A ratio of 2.5 to a pulse of 3 gives an interval of 7.5, stored as 7. That is why the
        // ratio comes back as 7 / 3 = 2.33 and why the current is worked out with 3 + 7.
        Type(dlg.get(), "id1059", "2.5");
        Type(dlg.get(), "id1060", "4");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        QTableWidget* list = Get<QTableWidget>(dlg.get(), "id1179");
        // 4 x 43.75 x 0.1 x 3 / (3 + 7)
        QCOMPARE(list->item(0, 3)->text(), QStringLiteral("5.2"));
        QCOMPARE(list->item(0, 4)->text(), QStringLiteral("3"));
        QCOMPARE(list->item(0, 5)->text(), QStringLiteral("2.33"));  // 7 us / 3 us as stored
        QCOMPARE(int(Record(0, 0, 0, 0, 0).pulseInterval), 7);
    }

    // Makes three kinds of edit, the name, a thickness bound and a current, and expects Cancel to
    // undo them together.
    void cancelRestoresTheTableByteForByte() {
        // A full copy of the table, kept on the heap, to compare with after Cancel.
        const auto opening = std::make_unique<ProcessLibraryTable>(*dev->m_pProcessLib);
        Open();
        // Rename through the one-value dialog.
        QTimer::singleShot(0, [] {
            auto* in = qobject_cast<CValueInputDlg*>(QApplication::activeModalWidget());
            QVERIFY(in);
            QCOMPARE(in->windowTitle(), QStringLiteral("修改工艺库材料名称"));
            in->Edit()->setText(QStringLiteral("钼丝专用"));
            in->accept();
        });
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1187"), Qt::LeftButton);
        QCOMPARE(Get<QComboBox>(dlg.get(), "id1176")->currentText(), QStringLiteral("钼丝专用"));
        // The combo box holds Unicode, but the table keeps the name in code page 936.
        QCOMPARE(MaterialName(*dev->m_pProcessLib, 0), Cp936(u8"钼丝专用"));
        Type(dlg.get(), "id1047", "12");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1185"), Qt::LeftButton);
        QCOMPARE(int(Record(0, 3, 0, 1, 0).thicknessBound), 2);
        Type(dlg.get(), "id1043", "2.5");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        // Currents are stored in tenths: 2.5 becomes 25.
        QCOMPARE(int(Record(0, 0, 0, 0, 0).current), 25);
        // Makes sure that the edits did reach the table; without this the comparison after Cancel
        // would prove nothing.
        QVERIFY(std::memcmp(opening.get(), dev->m_pProcessLib, sizeof(ProcessLibraryTable)) != 0);
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "IDCANCEL"), Qt::LeftButton);
        QVERIFY(std::memcmp(opening.get(), dev->m_pProcessLib, sizeof(ProcessLibraryTable)) == 0);
    }

    // Saving moves the point that Cancel goes back to: the 33 stays in the table and in the file.
    void saveWritesTheFileAndCancelKeepsTheSave() {
        Open();
        Type(dlg.get(), "id1045", "33");
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1181"), Qt::LeftButton);
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1183"), Qt::LeftButton);
        // A save that succeeds gives no message.
        QCOMPARE(msgs->texts.size(), 0);
        auto onDisk = std::make_unique<ProcessLibraryTable>();
        QVERIFY(ReadProcessLibraryFile(sys->m_processLibs.SystemPath(), *onDisk));
        QCOMPARE(int(onDisk->steps[0].sparkGap), 33);
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "IDCANCEL"), Qt::LeftButton);
        QCOMPARE(int(Record(0, 0, 0, 0, 0).sparkGap), 33);
    }

    // The failure has to reach the user as one message under the error title. The caption names
    // the device's own library by its file name, without the folder.
    void failedSaveSaysSo() {
        // The device's own library lies under a regular file: it cannot be written.
        std::ofstream(g_home / "plain") << "x";
        dev->m_strProcessLibPath = PathToCp936(g_home / "plain" / "dev.LIB");
        dev->m_bOwnProcessLib = 1;
        dev->m_pProcessLib = &sys->m_processLibs.Obtain(dev->m_strProcessLibPath);
        Open();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("工艺库编辑---设备工艺库[dev.LIB]"));
        QTest::mouseClick(Get<QPushButton>(dlg.get(), "id1183"), Qt::LeftButton);
        QCOMPARE(msgs->texts, QStringList{QStringLiteral("工艺库保存失败")});
        QCOMPARE(msgs->titles, QStringList{QStringLiteral("出错")});
    }

    // init() loaded the library for device 0 only, so the virtual device needs its own load before
    // the editor opens on it.
    void virtualDeviceCannotCreateALibrary() {
        dev = &sys->m_virtualDevice;
        LoadSystemProcessLibrary(*dev, sys->m_processLibs);
        Open();
        QVERIFY(!Get<QPushButton>(dlg.get(), "id1186")->isEnabled());
    }

    // ---- dialog 279 ----

    void copySystemCreatesTheLibraryAndRenamesCaptions() {
        Open();
        CCreateDeviceLibDlg c(*sys, dev, dlg.get());
        Messages m;
        c.m_messageHook = [&m](const QString& t, const QString& title) { m(t, title); };
        c.OnInitDialog();
        QVERIFY(!Get<QLineEdit>(&c, "id1042")->isEnabled());
        Type(&c, "id1043", "mylib");
        // Called directly, without exec(), so the test does not sit in a modal loop.
        c.accept();
        QCOMPARE(c.result(), int(QDialog::Accepted));
        const fs::path made = g_home / "mylib.LIB";
        QVERIFY(fs::exists(made));
        QCOMPARE(FileVersion(made), 103u);
        QCOMPARE(fs::file_size(made), uintmax_t(kProcessLibraryFileSize));
        auto onDisk = std::make_unique<ProcessLibraryTable>();
        QVERIFY(ReadProcessLibraryFile(made, *onDisk));
        QVERIFY(std::memcmp(onDisk.get(), &sys->m_processLib, sizeof(ProcessLibraryTable)) == 0);
        QCOMPARE(dev->m_bOwnProcessLib, 1);
        QVERIFY(dev->m_pProcessLib != &sys->m_processLib);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("工艺库编辑---设备工艺库[mylib.LIB]"));
        QCOMPARE(m.texts.size(), 0);
    }

    // Covers a source that is the target under another spelling, the system library as target, and
    // a source that is no library or does not exist. Each has to end in one message, with the
    // device still on the system library.
    void sameFileArtLibAndForeignSourceChangeNothing() {
        const fs::path lib = g_home / "shop.lib";
        QVERIFY(WriteProcessLibraryFile(lib, sys->m_processLib));
        std::ofstream(g_home / "notes.lib") << "not a library";
        // Compared at the end to show that the system library was not written.
        const auto artBefore = fs::last_write_time(sys->m_processLibs.SystemPath());
        struct Case {
            bool copySystem;
            QString source, target;
        } cases[] = {
            {false, QString::fromStdString(lib.string()), QStringLiteral("SHOP.lib/../shop.lib")},
            {false, QStringLiteral("shop.lib"), QString::fromStdString(lib.string())},
            {true, QString(), QStringLiteral("art.lib")},
            {true, QString(), QStringLiteral("./sub/../art.lib")},
            {false, QStringLiteral("notes.lib"), QStringLiteral("fresh")},
            {false, QStringLiteral("missing.lib"), QStringLiteral("fresh")},
        };
        for (const Case& k : cases) {
            CCreateDeviceLibDlg c(*sys, dev);
            Messages m;
            c.m_messageHook = [&m](const QString& t, const QString& title) { m(t, title); };
            // Always answers yes, so a refusal cannot come from the question about replacing a
            // file.
            c.m_questionHook = [](const QString&, const QString&) { return true; };
            c.OnInitDialog();
            Get<QCheckBox>(&c, "id1302")->setChecked(k.copySystem);
            Get<QLineEdit>(&c, "id1042")->setText(k.source);
            Get<QLineEdit>(&c, "id1043")->setText(k.target);
            c.accept();
            QVERIFY2(m.texts.size() == 1, qPrintable(k.target));
            QCOMPARE(dev->m_bOwnProcessLib, 0);
            QVERIFY(dev->m_strProcessLibPath.empty());
        }
        // A source that fails must not leave a target file behind.
        QVERIFY(!fs::exists(g_home / "fresh.LIB"));
        QCOMPARE(fs::last_write_time(sys->m_processLibs.SystemPath()), artBefore);
    }

    void existingFileIsReplacedOnlyAfterTheQuestion() {
        const fs::path lib = g_home / "old.LIB";
        auto other = std::make_unique<ProcessLibraryTable>();
        // Marks the old file: 99 on reading back means that it was not replaced.
        other->steps[5].sparkGap = 99;
        QVERIFY(WriteProcessLibraryFile(lib, *other));
        // No comes before yes on purpose: the first round must find the old file intact, and after
        // a yes it would be gone.
        for (bool yes : {false, true}) {
            CCreateDeviceLibDlg c(*sys, dev);
            QStringList asked;
            c.m_questionHook = [&](const QString& t, const QString& title) {
                // Adds two strings per question, so a size of 2 means that it was asked exactly
                // once.
                asked << t << title;
                return yes;
            };
            c.OnInitDialog();
            Get<QLineEdit>(&c, "id1043")->setText(QStringLiteral("old.LIB"));
            c.accept();
            QCOMPARE(asked.size(), 2);
            // The question gives the full path although just the file name was typed.
            QCOMPARE(asked[0], QStringLiteral("“%1”已存在，要替换它吗？").arg(QString::fromStdString(lib.string())));
            QCOMPARE(asked[1], QStringLiteral("注意"));
            auto onDisk = std::make_unique<ProcessLibraryTable>();
            QVERIFY(ReadProcessLibraryFile(lib, *onDisk));
            QCOMPARE(int(onDisk->steps[5].sparkGap), yes ? int(sys->m_processLib.steps[5].sparkGap) : 99);
            QCOMPARE(dev->m_bOwnProcessLib, yes ? 1 : 0);
        }
    }

    // With the box unticked the source is a file of the user's choice, and its contents go over
    // unchanged: the 77 set here must arrive in the device's table. A target name that has an
    // extension keeps it as typed.
    void copyFileTakesTheSourceAsItIs() {
        const fs::path src = g_home / "src.lib";
        auto other = std::make_unique<ProcessLibraryTable>();
        other->steps[7].speedLimit = 77;
        QVERIFY(WriteProcessLibraryFile(src, *other));
        CCreateDeviceLibDlg c(*sys, dev);
        c.OnInitDialog();
        QTest::mouseClick(Get<QCheckBox>(&c, "id1302"), Qt::LeftButton);
        QVERIFY(Get<QLineEdit>(&c, "id1042")->isEnabled());
        // Stands in for the file picker behind the button id1091, which would otherwise wait for a
        // user.
        c.m_pickFileHook = [&](const QString&) { return QString::fromStdString(src.string()); };
        QTest::mouseClick(Get<QPushButton>(&c, "id1091"), Qt::LeftButton);
        Get<QLineEdit>(&c, "id1043")->setText(QStringLiteral("copy.lib"));
        c.accept();
        QCOMPARE(c.result(), int(QDialog::Accepted));
        QVERIFY(dev->m_pProcessLib);
        QCOMPARE(int(dev->m_pProcessLib->steps[7].speedLimit), 77);
        QCOMPARE(dev->m_strProcessLibPath, PathToCp936(g_home / "copy.lib"));
    }

    // Checks no contents; it is skipped unless SPARVIK_SHOTS names a folder, and then saves one
    // picture of each dialog there.
    void screenshots() {
        const QByteArray dir = qgetenv("SPARVIK_SHOTS");
        if (dir.isEmpty()) QSKIP("SPARVIK_SHOTS not set");
        Open();
        dlg->adjustSize();
        dlg->grab().save(QString::fromUtf8(dir) + "/dlg225.png");
        CCreateDeviceLibDlg c(*sys, dev);
        c.OnInitDialog();
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c, 60000));
        c.grab().save(QString::fromUtf8(dir) + "/dlg279.png");
    }
};

// Supplies main() and the QApplication that the widgets need; the moc include after it belongs to
// the Q_OBJECT class defined above.
QTEST_MAIN(LibraryDialogs)
#include "library_dialogs_uitest.moc"
