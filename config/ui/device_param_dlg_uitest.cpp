// The device parameter dialog driven as a user drives it, on a device of a
// configuration whose logs go to a folder of their own.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/device_info.h"
#include "config/log_file.h"
#include "config/system_info.h"
#include "config/ui/device_param_dlg.h"
#include "platform/codepage.h"

using namespace sparvik;
namespace fs = std::filesystem;

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test. A test sets fields of the device in the system through Real(), calls Open() to
// build and show a dialog on it, works the controls by their ids and presses OK. Results are read
// from dlg->m_device, the dialog's own copy, or from Real() where the device itself must have
// changed. Message texts gather in messages by way of the hook that Open() installs.
class DeviceParamDialog : public QObject {
    Q_OBJECT

    fs::path home;
    // Declared before dlg, so that at destruction the dialog goes before the system it was built
    // on.
    std::unique_ptr<CSystemInfo> sys;
    std::unique_ptr<CDeviceParamDlg> dlg;
    // Cleared by init() but not by Open(), so a test that opens several dialogs and compares the
    // whole list has to clear it in between.
    QStringList messages;

    // Looked up anew at each call, so it stays right after init() has replaced the system in the
    // middle of a test.
    CDeviceInfo& Real() { return *sys->GetDevice(0, 0); }
    // The type is part of the search: id1086 is a line edit on page 198 and also a tab widget, and
    // id1049 is both a group box and a line edit. A wrong id ends the program through qFatal, so
    // callers use the result without a null check.
    template <class T>
    T* Get(const char* id) {
        T* c = dlg->findChild<T*>(QString::fromLatin1(id));
        if (!c) qFatal("no control %s", id);
        return c;
    }
    // Searches below one page only, so a control with the same id and type on another page cannot
    // be picked up by mistake.
    template <class T>
    T* Get(const char* page, const char* id) {
        QWidget* p = dlg->findChild<QWidget*>(QString::fromLatin1(page));
        if (!p) qFatal("no page %s", page);
        T* c = p->findChild<T*>(QString::fromLatin1(id));
        if (!c) qFatal("no control %s on %s", id, page);
        return c;
    }
    // Goes through key events rather than setText(), so the field's own input handling takes part.
    // The Delete key empties the field before the new text arrives, which also works when the new
    // text is empty.
    void Type(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the signal is sent by hand. It is also sent when the index stays the same or is -1.
    void Choose(const char* id, int index) {
        QComboBox* c = Get<QComboBox>(id);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    // The order matters: hook and preset path are in place and the device is selected before
    // OnInitDialog() fills the controls. Called again within a test, it replaces the earlier
    // dialog, which is destroyed only after the new one has been constructed.
    void Open(const fs::path& presets = {}) {
        dlg = std::make_unique<CDeviceParamDlg>(*sys);
        dlg->m_messageHook = [this](const QString& t, const QString&) { messages << t; };
        // No test writes none.ini, so without an argument the dialog is given the path of a file
        // that does not exist.
        dlg->m_presetPath = presets.empty() ? home / "none.ini" : presets;
        dlg->SelectDevice(0, 0);
        dlg->OnInitDialog();
        dlg->resize(dlg->sizeHint());
        dlg->show();
        // The 60 seconds are an upper bound for slow machines; the wait ends as soon as the window
        // is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get(), 60000));
    }
    // The dialog object outlives the click, so result(), m_device and the controls can still be
    // read afterwards, whether OK was accepted or refused.
    void Ok() { QTest::mouseClick(Get<QPushButton>("IDOK"), Qt::LeftButton); }
    // Writes a PNG only when SPARVIK_SHOTS names a folder. No check depends on it, so a normal run
    // passes through without effect.
    void Shot(const char* name) {
        if (const char* dir = std::getenv("SPARVIK_SHOTS")) dlg->grab().save(QString::fromLatin1(dir) + "/" + name + ".png");
    }

private slots:
    void initTestCase() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        home = fs::temp_directory_path() / ("devparam-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ::setenv("SPARVIK_HOME", home.c_str(), 1);
    }
    void cleanupTestCase() { fs::remove_all(home); }
    // Also called directly by logsOpenForReachableDevicesOnly() to get a fresh device halfway
    // through.
    void init() {
        messages.clear();
        sys = std::make_unique<CSystemInfo>();
        sys->SetDefaults();
        // Below home, so that cleanup() can remove it and a test can tell from its absence that
        // nothing was logged.
        sys->m_strLogFolder = PathToCp936(home / "LOG");
        sys->m_nNetworkNo = 3;
        if (sys->m_arrLayouts.empty()) sys->m_arrLayouts.push_back(std::make_unique<CDeviceLayout>());
        // The default devices are dropped so that device 0 of layout 0, the one Real() and Open()
        // use, is the one added here.
        sys->m_arrLayouts[0]->m_arrDevices.clear();
        auto d = std::make_unique<CDeviceInfo>();
        d->m_strName = "EDM1";
        sys->m_arrLayouts[0]->m_arrDevices.push_back(std::move(d));
    }
    // The dialog goes first because it was built on the system. The log folder goes too, since
    // aBadFieldKeepsTheDialogAndTheCopy() expects to find none.
    void cleanup() {
        dlg.reset();
        sys.reset();
        fs::remove_all(home / "LOG");
    }

    // Mode 2 offers ten baud rates and mode 7 fifteen. Index 12 exists only in the longer list, so
    // the shorter one shows no choice (-1) instead of a wrong speed. The port field is disabled in
    // mode 2 and enabled in mode 7.
    void serialModesTrimAndRefillTheBaudList() {
        Real().m_nTransferMode = 2;
        Real().m_nBaudIndex = 12;
        Real().m_nComPort = 5;
        Open();
        QCOMPARE(Get<QGroupBox>("id1049")->title(), QStringLiteral("串口DNC设置-Tolvane无线传输"));
        auto* baud = Get<QComboBox>("195", "id1027");
        QCOMPARE(baud->count(), 10);
        QCOMPARE(baud->currentIndex(), -1);  // 115200 is not offered over the receiver
        QVERIFY(!Get<QLineEdit>("195", "id1045")->isEnabled());
        QCOMPARE(Get<QLineEdit>("id1014")->text(), QStringLiteral("未分配"));
        QVERIFY(!Get<QComboBox>("id1016")->isEnabled());
        Shot("mode2");
        Choose("id1015", 7);
        QCOMPARE(baud->count(), 15);
        QCOMPARE(Get<QLineEdit>("id1014")->text(), QStringLiteral("COM5"));
        QVERIFY(Get<QLineEdit>("195", "id1045")->isEnabled());
        QVERIFY(Get<QComboBox>("id1016")->isEnabled());
        // Index 3 lies in both lists, so it has to survive the way to mode 2 and back. The count
        // of 15 afterwards shows that the list is completed again and not appended to.
        baud->setCurrentIndex(3);
        Choose("id1015", 2);
        Choose("id1015", 7);
        QCOMPARE(baud->count(), 15);
        QCOMPARE(baud->itemText(14), QStringLiteral("256000"));
        QCOMPARE(baud->currentIndex(), 3);
    }

    // Mode and code type limit each other in both directions: choosing entry 1 of the code type
    // moves mode 0 to mode 2, and choosing mode 1 puts the code type back to entry 0.
    void isoCodeLeavesTheParallelModes() {
        Real().m_nTransferMode = 0;
        Open();
        Choose("id1017", 1);
        QCOMPARE(Get<QComboBox>("id1015")->currentIndex(), 2);
        Ok();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(int(dlg->m_device.m_nTransferMode), 2);
        QCOMPARE(int(dlg->m_device.m_nCodeType), int(kDialectIsoG));
        // Back to an answer-back mode, the code type is 3B again.
        Real().m_nTransferMode = 2;
        // Two stored code types share entry 1 of the list: this one is shown there on opening,
        // while choosing entry 1 by hand in mode 0 above stores kDialectIsoG.
        Real().m_nCodeType = kDialectHfG;
        Open();
        QCOMPARE(Get<QComboBox>("id1017")->currentIndex(), 1);
        Choose("id1015", 1);
        QCOMPARE(Get<QComboBox>("id1017")->currentIndex(), 0);
    }

    // Edits on a page count only if that page belongs to the mode selected when OK is pressed. The
    // width and the stop code therefore keep 20 and 15, although 1100 and 9 were typed on page 193
    // before the mode changed.
    void okStoresOnlyThePagesOfTheModeAtOk() {
        Real().m_nTransferMode = 0;
        Open();
        Type(Get<QLineEdit>("193", "id1019"), "1100");
        Type(Get<QLineEdit>("193", "id1022"), "9");
        Choose("id1015", 1);  // the sync page's edits are lost
        Type(Get<QLineEdit>("200", "id1023"), "10");
        Ok();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(int(dlg->m_device.m_nSyncPulseWidth), 20);
        QCOMPARE(int(dlg->m_device.m_nStopCode), 15);
        // The typed 10 is raised to 30 and OK still accepts, unlike a field whose range is
        // enforced with a message.
        QCOMPARE(int(dlg->m_device.m_nStartResponseTimeout), 30);
    }

    // OK is all or nothing: the valid stop code 7 and the new name are held back because the width
    // of 100 is below 200. Once the width is corrected, the same dialog stores the 7 that was
    // typed before the refusal.
    void aBadFieldKeepsTheDialogAndTheCopy() {
        Real().m_nTransferMode = 0;
        Open();
        Type(Get<QLineEdit>("193", "id1022"), "7");
        Type(Get<QLineEdit>("193", "id1019"), "100");
        Type(Get<QLineEdit>("id1039"), "NEW");
        Ok();
        QCOMPARE(messages, QStringList{QStringLiteral("请输入一个介于 200 和 63750 之间的整数。")});
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->focusWidget(), Get<QLineEdit>("193", "id1019"));
        QCOMPARE(int(dlg->m_device.m_nStopCode), 15);
        QCOMPARE(dlg->m_device.m_strName, std::string("EDM1"));
        QVERIFY(!fs::exists(home / "LOG"));  // not even the log
        Type(Get<QLineEdit>("193", "id1019"), "1100");
        Ok();
        // Stored in coarser steps than typed. The result fits steps of 250: 1100 / 250 = 4.4, cut
        // to 4, and the upper limit 63750 would give 255.
        QCOMPARE(int(dlg->m_device.m_nSyncPulseWidth), 4);
        QCOMPARE(int(dlg->m_device.m_nStopCode), 7);
    }

    // Control characters are shown and read as a backslash with two hex digits. A zero is shown
    // differently by field: the echo field stays empty, the Xon field shows \00.
    void serialPagesConvertTheirTexts() {
        Real().m_nTransferMode = 7;
        Real().m_chEcho = 0;
        Real().m_chXon = 0;
        Open();
        QCOMPARE(Get<QLineEdit>("195", "id1043")->text(), QString());
        QCOMPARE(Get<QLineEdit>("195", "id1040")->text(), QStringLiteral("\\00"));
        // Hex 41 is the code of the letter A, which is what the copy must hold after OK.
        Type(Get<QLineEdit>("195", "id1041"), "\\41");
        // Blanks are dropped inside the number as well as around it, so this reads as port 12.
        Type(Get<QLineEdit>("195", "id1045"), " 1 2 ");
        // The trigger is trimmed and its hex digits are put in upper case, but the escape stays
        // text: the stored string is x, backslash, 0, A.
        Type(Get<QLineEdit>("197", "id1042"), " x\\0a ");
        // A receive time-out of 0 is stored as 1.
        Type(Get<QLineEdit>("198", "id1086"), "0");
        Get<QTabWidget>("id1086")->setCurrentIndex(1);
        Shot("mode7-send");
        Ok();
        QCOMPARE(int(dlg->m_device.m_chXoff), int('A'));
        QCOMPARE(int(dlg->m_device.m_nComPort), 12);
        QCOMPARE(dlg->m_device.m_strSendStartTrigger, std::string("x\\0A"));
        QCOMPARE(int(dlg->m_device.m_nRecvTimeout), 1);
    }

    // A port number is COM1..COM1023 or empty; 65537 once became COM1.
    void portNumbersOutsideTheirRangeAreRefused() {
        // One value for each way to be wrong: wrapping in 16 bits, zero, negative, a fraction, no
        // number, and one past the upper edge. Port 4, set below, has to survive all of them.
        for (const char* text : {"65537", "0", "-3", "1.5", "x", "1024"}) {
            Real().m_nTransferMode = 7;
            Real().m_nComPort = 4;
            Open();
            messages.clear();
            Type(Get<QLineEdit>("195", "id1045"), text);
            Ok();
            QCOMPARE(messages, QStringList{QStringLiteral("端口号应为 1 到 1023 之间的整数。")});
            QVERIFY2(dlg->isVisible(), text);
            QCOMPARE(dlg->focusWidget(), Get<QLineEdit>("195", "id1045"));
            QCOMPARE(int(dlg->m_device.m_nComPort), 4);
            dlg->reject();
        }
        Open();
        messages.clear();
        // The upper edge itself is accepted, so the limit is inclusive.
        Type(Get<QLineEdit>("195", "id1045"), "1023");
        Ok();
        QVERIFY(messages.isEmpty());
        QCOMPARE(int(dlg->m_device.m_nComPort), 1023);
    }

    // Ticking the log box and pressing OK opens the log on the device in the system, not just in
    // the copy. A mode 2 device without an address gets no open log, yet its setting is still
    // stored.
    void logsOpenForReachableDevicesOnly() {
        Real().m_nTransferMode = 6;
        Open();
        Get<QCheckBox>("id1114")->setChecked(true);
        Ok();
        QVERIFY(Real().m_log && Real().m_log->IsOpen());
        init();
        Real().m_nTransferMode = 2;  // wireless, no address yet
        Open();
        Get<QCheckBox>("id1114")->setChecked(true);
        Ok();
        // Either no log object or a closed one will do.
        QVERIFY(!Real().m_log || !Real().m_log->IsOpen());
        QCOMPARE(int(dlg->m_device.m_bLogEnabled), 1);
    }

    // Choosing a preset sets the mode first and then the fields that belong to it. P100 counts
    // modes from 1, so P100:3 selects index 2. The device starts in mode 7, so the change of mode
    // must come from the preset.
    void presetsFillThePagesByTheirKeys() {
        const fs::path ini = home / "devset.ini";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Open() passes its path to the dialog.
        std::ofstream(ini, std::ios::binary) << "<DEVICEMODEL>:Alpha ;x\r\nP100:3\r\nP101:2\r\nP201:15\r\n"
                                                "P203:3\r\nP206:\\13\r\nP301:%\r\nP402:0\r\nP108:300\r\n<END>\r\n"
                                                "<DEVICEMODEL>:Beta\r\nP100:2\r\nP108:300\r\nP102:1\r\n<END>\r\n";
        Real().m_nTransferMode = 7;
        Open(ini);
        QCOMPARE(Get<QComboBox>("id1016")->count(), 2);
        Choose("id1016", 0);
        QCOMPARE(Get<QComboBox>("id1015")->currentIndex(), 2);
        QCOMPARE(Get<QComboBox>("id1017")->currentIndex(), 1);
        // P201:15 lies beyond the ten speeds of mode 2, so the choice falls on the last of them,
        // index 9.
        QCOMPARE(Get<QComboBox>("195", "id1027")->currentIndex(), 9);  // 38400, the last over the receiver
        QCOMPARE(Get<QComboBox>("195", "id1029")->currentIndex(), 2);
        QCOMPARE(Get<QLineEdit>("195", "id1040")->text(), QStringLiteral("\\13"));
        QCOMPARE(Get<QLineEdit>("197", "id1042")->text(), QStringLiteral("%"));
        Ok();
        QCOMPARE(int(dlg->m_device.m_nTransferMode), 2);
        QCOMPARE(int(dlg->m_device.m_chXon), 0x13);
        QCOMPARE(int(dlg->m_device.m_nRecvTimeout), 1);
        QCOMPARE(int(dlg->m_device.m_nBaudIndex), 9);
        // The answer-back preset: 300 keeps its low byte.
        Real().m_nTransferMode = 7;
        Open(ini);
        Choose("id1016", 1);
        // 300 - 256 = 44.
        QCOMPARE(Get<QLineEdit>("200", "id1023")->text(), QStringLiteral("44"));
        // Read through the property system, so the check does not depend on which kind of button
        // the control is.
        QVERIFY(Get<QWidget>("200", "id1025")->property("checked").toBool());
    }

    // An empty password field means that the password is kept, and the placeholder is shown in its
    // place. A new password must not appear in clear in the stored string.
    void networkPageNeverShowsThePassword() {
        Real().m_nTransferMode = 6;
        Real().m_strDeviceIp = "192.168.0.9";
        Real().SetFtpPassword("secret");
        Open();
        QCOMPARE(Get<QGroupBox>("id1049")->title(), QStringLiteral("网卡FTP传输"));
        QCOMPARE(Get<QLineEdit>("id1014")->text(), QStringLiteral("192.168.0.9"));
        auto* pw = Get<QLineEdit>("204", "id1107");
        QVERIFY(pw->text().isEmpty());
        QVERIFY(!pw->placeholderText().isEmpty());
        Shot("mode6");
        // Three parts do not make an address. The old device address stays, while the host address
        // typed on the same page is stored by the same OK.
        Type(Get<QLineEdit>("204", "id1112"), "1.2.3");
        Get<QComboBox>("204", "id1113")->setEditText("10.0.0.1");
        Ok();
        QCOMPARE(dlg->m_device.m_strDeviceIp, std::string("192.168.0.9"));
        QCOMPARE(dlg->m_device.m_strHostIp, std::string("10.0.0.1"));
        QVERIFY(dlg->m_device.CheckFtpPassword("secret"));  // empty kept the hash
        Open();
        Type(Get<QLineEdit>("204", "id1107"), "new-pw");
        // Unticking the box lets a folder be typed; ticking it again has to clear that folder, as
        // the check below shows.
        Get<QCheckBox>("204", "id1104")->setChecked(false);
        Type(Get<QLineEdit>("204", "id1102"), "/srv/edm");
        Get<QCheckBox>("204", "id1104")->setChecked(true);
        QVERIFY(Get<QLineEdit>("204", "id1102")->text().isEmpty());
        Ok();
        QVERIFY(dlg->m_device.CheckFtpPassword("new-pw"));
        QVERIFY(dlg->m_device.m_strFtpPassword.find("new-pw") == std::string::npos);
    }

    // 0.0.0.0 and :: stand for every address of the PC: the FTP server
    // would listen on all of them. They are not taken as the host address.
    void networkPageRefusesEveryAddressAsHost() {
        Real().m_nTransferMode = 6;
        Real().m_strHostIp = "192.168.0.2";
        // The last entry ends in a blank, so that surrounding blanks do not let the address
        // through.
        for (const char* every : {"0.0.0.0", "::", "0.0.0.0 "}) {
            Open();
            auto* host = Get<QComboBox>("204", "id1113");
            host->lineEdit()->selectAll();
            QTest::keyClicks(host->lineEdit(), every);
            Ok();
            QCOMPARE(dlg->m_device.m_strHostIp, std::string("192.168.0.2"));
        }
    }

    // Numbers outside their range are brought to the nearest limit without a message: 0.3 becomes
    // 5 tenths, 150 becomes 99 and 1 becomes 2. Only text that is no number is refused.
    void hfLimitsPageConvertsAndKeepsOtherBits() {
        Real().m_nTransferMode = 5;
        Real().m_nControllerVersion = 81;
        Real().m_nOptionBits = 0x10;
        Open();
        QCOMPARE(Get<QGroupBox>("id1049")->title(), QStringLiteral("编控C系统设置"));
        Get<QTabWidget>("id1089")->setCurrentIndex(1);
        QVERIFY(!Get<QLineEdit>("282", "id1046")->isEnabled());
        Get<QCheckBox>("282", "id1312")->setChecked(true);
        QVERIFY(Get<QLineEdit>("282", "id1046")->isEnabled());
        Type(Get<QLineEdit>("282", "id1044"), "2.55");
        Type(Get<QLineEdit>("282", "id1046"), "10");
        Type(Get<QLineEdit>("282", "id1047"), "4.5");
        Type(Get<QLineEdit>("282", "id1050"), "0.3");
        Type(Get<QLineEdit>("282", "id1051"), "150");
        Type(Get<QLineEdit>("282", "id1052"), "1");
        Shot("mode5-hf");
        Ok();
        const CDeviceInfo& d = dlg->m_device;
        // Ratios are kept in whole tenths and cut, not rounded: 2.55 gives 25.5, stored as 25.
        QCOMPARE(int(d.m_nMaxIntervalRatio), 25);
        QCOMPARE(int(d.m_nTouchPulseInterval), 45);
        QCOMPARE(int(d.m_nArcSlowRadius), 5);
        QCOMPARE(int(d.m_nArcSlowStrength), 99);
        QCOMPARE(int(d.m_nTrimShortMaskCut), 2);
        // The tick box owns bit 0 alone: 0x10 from the device plus 0x01 gives 0x11.
        QCOMPARE(int(d.m_nOptionBits), 0x11);
        QCOMPARE(d.m_fCurrentFactor, 45.625f);
        Type(Get<QLineEdit>("282", "id1044"), "x");
        Ok();
        // value(0) gives an empty string when there is no message, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(messages.value(0), QStringLiteral("请输入一个数字。"));
    }

    // The tick box id1312 enables id1049 in mode 4, where mode 5 enables id1046. Clearing it also
    // clears bit 0 of the option bits, so 1 becomes 0.
    void modeFourSetsTheTouchHfByItsGroup() {
        Real().m_nTransferMode = 4;
        Real().m_nOptionBits = 1;
        Open();
        Get<QTabWidget>("id1089")->setCurrentIndex(2);
        Choose("id1015", 3);
        QCOMPARE(Get<QTabWidget>("id1087")->currentIndex(), 0);  // mode 3 has no third tab
        Choose("id1015", 4);
        Get<QTabWidget>("id1089")->setCurrentIndex(1);
        QCOMPARE(Get<QLabel>("282", "id1318")->text(), QStringLiteral("碰丝高频组号"));
        QVERIFY(Get<QLineEdit>("282", "id1049")->isEnabled());
        QVERIFY(!Get<QLineEdit>("282", "id1046")->isEnabled());
        Get<QCheckBox>("282", "id1312")->setChecked(false);
        QVERIFY(!Get<QLineEdit>("282", "id1049")->isEnabled());
        Shot("mode4-hf");
        // A disabled field that no longer reads keeps the copy's value.
        Type(Get<QLineEdit>("282", "id1049"), "abc");
        Ok();
        QVERIFY(messages.isEmpty());
        QCOMPARE(int(dlg->m_device.m_nTouchWireSpeed), 3);
        QCOMPARE(int(dlg->m_device.m_nOptionBits), 0);
    }

    // A preset whose mode is not valid is dropped as a whole. Its baud and code type values would
    // be visible if they were applied, because the device starts with baud index 4 and code type
    // entry 0.
    void presetsWithoutAValidModeChangeNothing() {
        const fs::path ini = home / "bad.ini";
        std::ofstream(ini, std::ios::binary) << "<DEVICEMODEL>:Odd\r\nP100:9\r\nP101:7\r\nP201:1\r\n<END>\r\n";
        Real().m_nTransferMode = 7;
        Real().m_nBaudIndex = 4;
        Open(ini);
        Choose("id1016", 0);
        QCOMPARE(Get<QComboBox>("id1015")->currentIndex(), 7);
        QCOMPARE(Get<QComboBox>("id1017")->currentIndex(), 0);
        QCOMPARE(Get<QComboBox>("195", "id1027")->currentIndex(), 4);
        // No selection at all must leave the mode alone too.
        Choose("id1016", -1);
        QCOMPARE(Get<QComboBox>("id1015")->currentIndex(), 7);
    }

    // The reply changes the real device at once, without OK: it takes the address, goes online,
    // and loses its queued items and its frames in the wire queue. With controller kind 6 the mode
    // moves from 2 to 4.
    void addressReplyForcesTheControllerMode() {
        Real().m_nTransferMode = 2;
        Real().m_nControllerKind = 6;
        Real().m_queue.resize(2);
        std::atomic<bool> stopped{false};
        Real().m_queue[0].m_bBuilding = 1;
        // The worker runs until it is asked to stop and sets the flag on its way out, so the flag
        // proves that the thread ended and was not just forgotten with its queue entry.
        Real().m_queue[0].m_hThread = std::make_unique<std::jthread>([&stopped](std::stop_token st) {
            while (!st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
        });
        // Two frames for this device surround one for another device; only the one for device 1
        // may remain.
        for (int dev : {0, 1, 0}) {
            CMessageItem frame;
            frame.m_nLayout = 0;
            frame.m_nDevice = dev;
            sys->g_wireQueue.push_back(std::move(frame));
        }
        Open();
        QCOMPARE(OpenDeviceParamDlg(), dlg.get());
        dlg->ArmAddressTimeout(5000);
        // The upper 16 bits carry 3, the same number init() gives the network, and the lower 16
        // bits carry the address 7. Together they are shown as 3:7.
        dlg->OnAddressReply((3u << 16) | 7u);
        QCOMPARE(Get<QLineEdit>("id1014")->text(), QStringLiteral("3:7"));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral("-设备地址设定完成")));
        QCOMPARE(Real().m_bOffline, 0);
        QCOMPARE(int(Real().m_nAddress), 7);
        QVERIFY(Real().m_queue.empty());
        QVERIFY(stopped);
        QCOMPARE(sys->g_wireQueue.size(), size_t(1));
        QCOMPARE(sys->g_wireQueue[0].m_nDevice, 1);
        QCOMPARE(Get<QComboBox>("id1015")->currentIndex(), 4);
        QVERIFY(!Get<QPushButton>("IDCANCEL")->isEnabled());
        QTest::qWait(50);
        QVERIFY(messages.isEmpty());  // the reply stopped the time-out
        dlg->ArmAddressTimeout(1);
        // Runs the event loop while it waits, which the timer needs in order to fire.
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 60000);
        QVERIFY(messages[0].startsWith(QStringLiteral("与接收端通讯超时")));
        dlg.reset();
        QCOMPARE(OpenDeviceParamDlg(), nullptr);
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(DeviceParamDialog)
#include "device_param_dlg_uitest.moc"
