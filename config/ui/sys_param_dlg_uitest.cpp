// The system settings dialog driven as a user drives it, with its logs in a
// folder of their own.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "config/device_info.h"
#include "config/system_info.h"
#include "config/system_settings_edit.h"
#include "config/ui/sys_param_dlg.h"
#include "platform/codepage.h"
#include "platform/speech.h"
#include "widgets/instrument_widgets.h"

using namespace sparvik;
namespace fs = std::filesystem;

// Each test gets a fresh CSystemInfo with default settings and opens the dialog on it through
// Open(). The checks read the configuration, the log folder on disk, or the controls of a dialog
// opened anew, so a setting has to survive the trip through OK to pass. Controls are looked up by
// object name and message boxes are collected in messages, so no modal box can stall the run.
class SysParamDialog : public QObject {
    Q_OBJECT

    fs::path home;
    // Declared before dlg because the dialog keeps a reference to it: members are destroyed in
    // reverse order, so the dialog goes first.
    std::unique_ptr<CSystemInfo> sys;
    std::unique_ptr<CSysParamDlg> dlg;
    QStringList messages;

    template <class T>
    T* Get(const char* id) {
        // A missing control ends the run through qFatal, so callers use the pointer without
        // checking it.
        T* c = dlg->findChild<T*>(QString::fromLatin1(id));
        if (!c) qFatal("no control %s", id);
        return c;
    }
    // The old content is deleted with a key press first, because keyClicks sends nothing for an
    // empty text and the field would otherwise keep its value.
    void Type(const char* id, const QString& text) {
        QLineEdit* e = Get<QLineEdit>(id);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // May be called again within a test: the new dialog is filled from the current configuration
    // and then replaces the old one. The message hook is set before OnInitDialog so that a message
    // raised there is collected too.
    void Open(SpeechVoice* voice = nullptr) {
        dlg = std::make_unique<CSysParamDlg>(*sys, voice);
        dlg->m_messageHook = [this](const QString& t, const QString&) { messages << t; };
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get(), 60000));
    }
    // A check box takes the click on its box and text, not anywhere in its cell.
    void Tick(const char* id) {
        QCheckBox* c = Get<QCheckBox>(id);
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
    }
    void Ok() { QTest::mouseClick(Get<QPushButton>("IDOK"), Qt::LeftButton); }

private slots:
    void initTestCase() {
        // The process id keeps parallel runs apart; the removal that follows clears what an
        // earlier process with the same id may have left.
        home = fs::temp_directory_path() / ("sysparam-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ::setenv("SPARVIK_HOME", home.c_str(), 1);
    }
    void cleanupTestCase() { fs::remove_all(home); }
    void init() {
        messages.clear();
        sys = std::make_unique<CSystemInfo>();
        sys->SetDefaults();
        // Set after SetDefaults, so that no default can take the place of the test's own folder.
        sys->m_strLogFolder = PathToCp936(home / "LOG");
    }
    void cleanup() {
        // The dialog refers to *sys and must go first. The log folder is deleted last, when the
        // configuration that owns the log is gone.
        dlg.reset();
        sys.reset();
        fs::remove_all(home / "LOG");
    }

    // Suffixes are stored in upper case with runs of blanks collapsed, and an emptied ISO list
    // falls back to NC. Numbers out of range are pulled to the limit instead of refused: 2.5
    // becomes 1.0 and 200 becomes 180.
    void typedFieldsAreNormalisedAndClamped() {
        Open();
        Type("id1047", QStringLiteral("  3b   3bn r3b "));
        Type("id1046", QString());
        Type("id1058", QStringLiteral("2.5"));
        Type("id1059", QStringLiteral("200"));
        Ok();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(sys->m_arr3BSuffixes, (std::vector<std::string>{"3B", "3BN", "R3B"}));
        QCOMPARE(sys->m_arrIsoSuffixes, std::vector<std::string>{"NC"});
        QCOMPARE(sys->m_dJoinGap, 1.0);
        Open();
        QCOMPARE(Get<QLineEdit>("id1059")->text(), QStringLiteral("180"));
        QCOMPARE(Get<QLineEdit>("id1047")->text(), QStringLiteral("3B 3BN R3B "));
    }

    // The suffix list typed here is valid and only port 0 is bad, so finding neither stored shows
    // that the fields are checked before the first one is written.
    void badFieldKeepsTheDialogAndStoresNothing() {
        Open();
        Type("id1047", QStringLiteral("xyz"));
        Type("id1053", QStringLiteral("0"));
        Ok();
        QCOMPARE(messages.size(), 1);
        QVERIFY(dlg->isVisible());
        QCOMPARE(sys->m_nFtpPort, 21);
        QVERIFY(sys->m_arr3BSuffixes != std::vector<std::string>{"XYZ"});
        QVERIFY(Get<QLineEdit>("id1053")->hasFocus());
    }

    void systemLogFollowsItsCheck() {
        Open();
        Get<QCheckBox>("id1110")->setChecked(true);
        Ok();
        QVERIFY(sys->m_sysLog.IsOpen());
        QVERIFY(fs::exists(home / "LOG") && !fs::is_empty(home / "LOG"));
        Open();
        QVERIFY(Get<QCheckBox>("id1110")->isChecked());
        Tick("id1110");
        Ok();
        QVERIFY(!sys->m_sysLog.IsOpen());
    }

    // The device log is on and the subfolder setting off beforehand, so OK meets a real change
    // from 0 to 1 and has to move a log already in use.
    void subfolderCheckMovesTheDeviceLogs() {
        CDeviceInfo& d = *sys->GetDevice(0, 0);
        d.m_bLogEnabled = 1;
        d.m_strName = "EDM7";
        sys->m_bDeviceLogSubfolder = 0;
        Open();
        Get<QCheckBox>("id1108")->setChecked(true);
        Ok();
        QVERIFY(fs::is_directory(home / "LOG" / "EDM7"));
        QVERIFY(!fs::is_empty(home / "LOG" / "EDM7"));
    }

    // A picked colour stays in the dialog's copy until id1287 is clicked, and Cancel does not take
    // back what was applied. In the second half id1286 brings back the default 12698049, which is
    // 193 in each channel; OK then reports one pair, not ten, because the other colours did not
    // change.
    void applyRepaintsAtOnceAndCancelKeepsIt() {
        Open();
        std::vector<std::pair<int, COLORREF>> applied;
        dlg->m_onColourApplied = [&](int id, COLORREF c) { applied.emplace_back(id, c); };
        dlg->m_pickColourHook = [](COLORREF) { return std::optional<COLORREF>(0x123456); };
        QTest::mouseClick(Get<CiLabelX>("id1323"), Qt::LeftButton);
        QVERIFY(applied.empty());
        QCOMPARE(sys->m_clrDeviceArea, COLORREF(12698049));
        QTest::mouseClick(Get<QPushButton>("id1287"), Qt::LeftButton);
        QCOMPARE(applied, (std::vector<std::pair<int, COLORREF>>{{1323, 0x123456}}));
        QCOMPARE(sys->m_clrDeviceArea, COLORREF(0x123456));
        QTest::mouseClick(Get<QPushButton>("IDCANCEL"), Qt::LeftButton);
        QCOMPARE(sys->m_clrDeviceArea, COLORREF(0x123456));

        Open();
        applied.clear();
        dlg->m_onColourApplied = [&](int id, COLORREF c) { applied.emplace_back(id, c); };
        QTest::mouseClick(Get<QPushButton>("id1286"), Qt::LeftButton);
        Ok();
        QCOMPARE(applied, (std::vector<std::pair<int, COLORREF>>{{1323, 12698049}}));
    }

    void alarmCheckAndTestText() {
        Open();
        QStringList spoken;
        dlg->m_speakHook = [&](const QString& t) { spoken << t; };
        // Open() has already run this without the speaking hook. With no voice given, the second
        // run lets the dialog set up its test button with the hook in place.
        dlg->OnInitDialog();
        QVERIFY(Get<QPushButton>("id1285")->isEnabled());
        QTest::mouseClick(Get<QPushButton>("id1285"), Qt::LeftButton);
        QCOMPARE(spoken, QStringList{QStringLiteral("请注意,编控1号进入暂停状态")});
        QVERIFY(Get<QLineEdit>("id1220")->isEnabled());
        Tick("id1240");
        QVERIFY(!Get<QLineEdit>("id1220")->isEnabled());
        QVERIFY(!Get<QLineEdit>("id1219")->isEnabled());
    }

    // A stored name that matches no voice leaves the combo without a selection and the engine's
    // voice as it was. Cancel must therefore return to the voice that was speaking at opening, not
    // to the stored name.
    void voiceFollowsTheComboAndCancelRestoresIt() {
        auto voice = SpeechVoice::Create();
        if (!voice) {
            Open();
            QVERIFY(!Get<QComboBox>("id1279")->isEnabled());
            QSKIP("no speech engine here");
        }
        const QStringList names = voice->VoiceNames();
        if (names.size() < 2) QSKIP("fewer than two voices");
        const QString before = voice->CurrentVoiceName();
        sys->m_strVoice = "no such voice";
        Open(voice.get());
        QCOMPARE(Get<QComboBox>("id1279")->currentIndex(), -1);
        // Picks an index that differs from the current voice: 1 if that voice is first in the
        // list, otherwise 0. This is why at least two voices are needed.
        Get<QComboBox>("id1279")->setCurrentIndex(names.indexOf(before) == 0 ? 1 : 0);
        QVERIFY(voice->CurrentVoiceName() != before);
        QTest::mouseClick(Get<QPushButton>("IDCANCEL"), Qt::LeftButton);
        QCOMPARE(voice->CurrentVoiceName(), before);
    }

    void screenshot() {
        const QByteArray dir = qgetenv("SPARVIK_SHOTS");
        if (dir.isEmpty()) QSKIP("SPARVIK_SHOTS not set");
        Open();
        dlg->adjustSize();
        dlg->grab().save(QString::fromUtf8(dir) + "/dlg164.png");
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included here;
// without it the meta-object would be missing at link time.
QTEST_MAIN(SysParamDialog)
#include "sys_param_dlg_uitest.moc"
