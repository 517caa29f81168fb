// The programming dialogs driven as a user drives them: clicks, typed
// fields, combo choices; each rule read back from the widgets.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "config/process_library_file.h"
#include "config/system_info.h"
#include "config/ui/process_lib_dlg.h"
#include "core/tests/german_locale.h"
#include "platform/codepage.h"
#include "programming/tests/process_fixture.h"
#include "programming/ui/process_param_dlg.h"
#include "programming/ui/template_dlg.h"
#include "programming/ui/track_edit_dlgs.h"
#include "programming/ui/track_param_dlg.h"

using namespace sparvik;

namespace {

struct Message {
    QString text, title;
    bool error;
};

// Collects messages in place of message boxes, which would stop a test until someone closed them.
// The hook captures this, so the recorder has to outlive the dialog and must not be moved.
struct Recorder {
    QList<Message> messages;
    MessageHook Hook() {
        return [this](const QString& t, const QString& title, bool e) { messages.push_back({t, title, e}); };
    }
};

// Binary mode keeps the bytes exact for comparison with a serialized library; a file that can't be
// opened gives an empty vector.
std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Clicks near the left edge at half height, where a check box or radio button has its indicator;
// the middle of a wide one may lie outside the part that reacts. A failed QVERIFY2 leaves this
// helper but not the calling test.
void Click(QWidget* parent, int id) {
    QWidget* w = Named<QWidget>(parent, id);
    QVERIFY2(w, qPrintable(QString("control %1").arg(id)));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

void Choose(QWidget* parent, int id, int index) {
    auto* c = Named<QComboBox>(parent, id);
    c->setCurrentIndex(index);
    // Qt sends activated when the user chooses, not from setCurrentIndex, so it is sent by hand
    // for handlers that listen to it. It also goes out when the index was already the current one.
    emit c->activated(index);
}

// The first key replaces the selected text, and the handlers see each intermediate text, as with a
// real user. An empty text would leave the old content, and a disabled edit drops the keys.
void Type(QWidget* parent, int id, const QString& text) {
    auto* e = Named<QLineEdit>(parent, id);
    e->selectAll();
    QTest::keyClicks(e, text);
}

// isEnabled is also false when a parent is disabled, and it works on a dialog that has not been
// shown.
bool On(QWidget* parent, int id) { return Named<QWidget>(parent, id)->isEnabled(); }

// One device, library, context and recorder with a track dialog on top. dlg comes last so that it
// is destroyed first, while the things it refers to still exist.
struct Track229 : testing::ProcessFixture {
    TrackParamContext ctx;
    Recorder rec;
    std::unique_ptr<CTrackParamDlg> dlg;
    CTrackParamDlg& Open() {
        // Copies the device's settings into the context, so a test changes the device before Open.
        // A second Open replaces the dialog and leaves references to the first one dangling; the
        // recorded messages are kept.
        ctx.FillFromDevice(device);
        dlg = std::make_unique<CTrackParamDlg>(device, *libs, showHint, ctx);
        dlg->m_messageHook = rec.Hook();
        return *dlg;
    }
};

}  // namespace

// Qt Test runs each private slot as one case. The cases build their own fixtures, so they do not
// depend on what an earlier case did to a device or a library.
class ProgrammingDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void enablingRulesFollowTheirControls();
    void committedTrackLocksModeAndDialect();
    void offsetLabelsAndNumberRefusal();
    void okStoresIntoTheDeviceAndTheResult();
    void parameterSegmentModeLeavesTheLibrary();
    void chooseLibraryAndFailedSave();
    void processSettingsCancelOkAndSave();
    void libraryButtonOpensTheEditorOfTheConfiguration();
    void smallDialogs();
    void optionDialogsOpenedFromTheTrackDialog();
    void rotateAndArrayPickAndCancel();
    void templatePages();
    void germanLocaleKeepsDecimalPoints();
    void stepEditsShowTheClickedRow();
    void trackDialogFitsUnderATitleBarOnASmallScreen();
    void trackDialogFieldsAtAndPastTheirEdges();
    void trackDialogStepValuesAtAndPastTheirEdges();
    void screenshots();
};

// Shown over a main window that reaches above the screen, the track dialog
// keeps its own title bar on the screen.
void ProgrammingDialogsTest::trackDialogFitsUnderATitleBarOnASmallScreen() {
    QWidget main;
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // In an area 1080 high that starts at 0, the main window is moved up by 540 and its middle
    // lies near 0. A dialog 600 high centred on it would start near -300.
    const QRect area = screen->availableGeometry();
    // The main window reaches above the screen: centred on it, the dialog
    // would put its title bar out of reach.
    main.setGeometry(area.adjusted(0, -area.height() / 2, 0, -area.height() / 2));
    main.show();
    Track229 f;
    f.ctx.FillFromDevice(f.device);
    CTrackParamDlg d(f.device, *f.libs, f.showHint, f.ctx, &main);
    QRect shown;
    // Queued before exec, so it runs once the dialog's own event loop has started and the dialog
    // is placed. It notes the position and closes the dialog, which lets exec return.
    QTimer::singleShot(0, &d, [&] {
        shown = d.geometry();
        d.reject();
    });
    d.exec();
    // geometry() leaves out the window frame, so the title bar lies above shown.top(); the 32
    // pixels are the room it needs below the top of the area.
    QVERIFY2(shown.top() >= area.top() + 32 && shown.left() >= area.left(),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(shown.left()).arg(shown.top())
                            .arg(shown.width()).arg(shown.height()).arg(area.width()).arg(area.height())));
}

// A click on a step row shows that row's current, width and power in the
// edits, in both process dialogs.
// Every number of the track dialog by the one rule: at its field's edges it
// is stored and shown again as a value the dialog takes at the next OK; past
// them (a 3000-degree taper, a thickness of -5, 1e39 that became "inf") the
// OK is refused naming the field and nothing is stored.
void ProgrammingDialogsTest::trackDialogFieldsAtAndPastTheirEdges() {
    struct Row {
        int id;
        const char* text;
        const char8_t* field;  // null: accepted
        // A pointer to member lets one loop compare a different device field in each row. It is
        // null in the refused rows, which leave the loop before it is used.
        float CDeviceInfo::* stored;
        float value;
    } rows[] = {
        {1051, "89", nullptr, &CDeviceInfo::m_fTaperAngle, 89.0f},
        {1051, "-89", nullptr, &CDeviceInfo::m_fTaperAngle, -89.0f},
        {1051, "89.5", u8"设定锥度", nullptr, 0},
        {1051, "3000", u8"设定锥度", nullptr, 0},
        {1051, "1e39", u8"设定锥度", nullptr, 0},
        {1051, "inf", u8"设定锥度", nullptr, 0},
        {1047, "0", nullptr, &CDeviceInfo::m_fThickness, 0.0f},
        {1047, "8000", nullptr, &CDeviceInfo::m_fThickness, 8000.0f},
        {1047, "-5", u8"工件厚度", nullptr, 0},
        {1047, "8000.5", u8"工件厚度", nullptr, 0},
        {1048, "5", nullptr, &CDeviceInfo::m_fWireDiameter, 5.0f},
        {1048, "-0.1", u8"钼丝直径(mm)", nullptr, 0},
        {1048, "nan", u8"钼丝直径(mm)", nullptr, 0},
        {1053, "-100", nullptr, &CDeviceInfo::m_fSizeAdjust, -100.0f},
        {1053, "100.001", u8"调整切割尺寸", nullptr, 0},
        {1050, "1000", nullptr, &CDeviceInfo::m_fOvercut, 1000.0f},
        {1050, "-1", u8"闭合点过切量", nullptr, 0},
        {1049, "1e308", u8"预留工艺台", nullptr, 0},
        {1059, "-2", u8"回复线长度", nullptr, 0},
        {1060, "1001", u8"加引线去缝", nullptr, 0},
        {1062, "-0.5", u8"留台断前暂停", nullptr, 0},
        {1052, "101", u8"手工修光", nullptr, 0},
        {1061, "0.5", u8"改深", nullptr, 0},
    };
    for (const Row& r : rows) {
        // A fresh fixture for each row, so that messages and stored values do not carry over to
        // the next one.
        Track229 f;
        f.device.m_nCutKind = 1;  // taper: the taper box is enabled
        f.device.m_bRememberSize = 1;
        CTrackParamDlg& d = f.Open();
        d.show();
        // These two stand for the device in the refused rows: after the refusal they have to be
        // unchanged, whichever field was wrong.
        const float taperBefore = f.device.m_fTaperAngle, thicknessBefore = f.device.m_fThickness;
        // setText also reaches edits that are greyed in this setup, such as 1059 with its return
        // line off; typed keys would be dropped there.
        Named<QLineEdit>(&d, r.id)->setText(QString::fromLatin1(r.text));
        Click(&d, 1);
        const QString what = QString::number(r.id) + "=" + r.text;
        if (r.field) {
            QCOMPARE(f.rec.messages.size(), 1);
            // The message has to begin with the field's name: 3000 in 1051 must give a text
            // starting with "设定锥度应为 ", so a refusal of some other field does not pass.
            QVERIFY2(f.rec.messages[0].text.startsWith(U8(r.field) + U8(u8"应为 ")),
                     qPrintable(what + ": " + f.rec.messages[0].text));
            QVERIFY2(d.isVisible(), qPrintable(what));
            // A greyed edit (its check box off) cannot take the focus.
            if (Named<QWidget>(&d, r.id)->isEnabled()) QCOMPARE(d.focusWidget(), Named<QWidget>(&d, r.id));
            QCOMPARE(f.device.m_fTaperAngle, taperBefore);
            QCOMPARE(f.device.m_fThickness, thicknessBefore);
            continue;
        }
        // value(0) gives an empty Message when the list is empty, where messages[0] would be out
        // of range.
        QVERIFY2(f.rec.messages.isEmpty(), qPrintable(what + ": " + f.rec.messages.value(0).text));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.device.*r.stored, r.value);
        // Opened again, the dialog shows the value and takes it as it is.
        CTrackParamDlg& again = f.Open();
        again.show();
        Click(&again, 1);
        QVERIFY2(f.rec.messages.isEmpty(), qPrintable(what + " again: " + f.rec.messages.value(0).text));
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(f.device.*r.stored, r.value);
    }
}

// The process values of the step edits ("修改工艺") are the machine's fields:
// power 16 once went out as 0, a speed limit of 0.5 as "no limit".
void ProgrammingDialogsTest::trackDialogStepValuesAtAndPastTheirEdges() {
    struct Row {
        int id;
        const char* text;
        // Values come in pairs around an edge: power takes 15 and refuses 16, current takes 25.5
        // and refuses 25.6.
        const char8_t* field;  // null: stored
    } rows[] = {
        {1057, "15", nullptr},       {1057, "16", u8"功放"},   {1057, "0", u8"功放"},
        {1046, "255", nullptr},      {1046, "256", u8"限速"},  {1046, "0.5", u8"限速"},
        {1044, "-8", nullptr},       {1044, "9", u8"丝速"},    {1058, "256", u8"跟踪"},
        {1055, "255", nullptr},      {1055, "256", u8"脉宽"},  {1054, "256", u8"自定义"},
        {1043, "25.5", nullptr},     {1043, "25.6", u8"电流"}, {1063, "inf", u8"负压"},
    };
    for (const Row& r : rows) {
        Track229 f;
        CTrackParamDlg& d = f.Open();
        d.show();
        Named<QLineEdit>(&d, 1054)->setText("5");  // custom code: the pulse edits count
        // Valid values for the pulse edits, so that a refusal can come from the tested value
        // alone. The row's text is set last and may replace one of them: the row 1057 "16"
        // overwrites the 4.
        Named<QLineEdit>(&d, 1055)->setText("3");
        Named<QLineEdit>(&d, 1056)->setText("2");
        Named<QLineEdit>(&d, 1057)->setText("4");
        Named<QLineEdit>(&d, r.id)->setText(QString::fromLatin1(r.text));
        // Taken before the click, to show afterwards that a refused value changed no step.
        const auto steps = f.device.m_cutSteps;
        Click(&d, 1181);
        const QString what = QString::number(r.id) + "=" + r.text;
        QList<Message> refusals;
        // A stored step may also bring the warning about the tracking value. That text lacks "应为
        // ", so counting just the messages that contain it keeps the two apart.
        for (const Message& m : f.rec.messages)
            if (m.text.contains(U8(u8"应为 "))) refusals << m;
        if (!r.field) {
            QVERIFY2(refusals.isEmpty(), qPrintable(what + ": " + refusals.value(0).text));
            continue;
        }
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals[0].text.startsWith(U8(r.field) + U8(u8"应为 ")), qPrintable(what + ": " + refusals[0].text));
        QCOMPARE(d.focusWidget(), Named<QWidget>(&d, r.id));
        QVERIFY2(f.device.m_cutSteps == steps, qPrintable(what));
    }
}

void ProgrammingDialogsTest::stepEditsShowTheClickedRow() {
    // One check serves both dialogs because they give the table and the step edits the same ids.
    const auto check = [](QWidget* d) {
        auto* list = Named<QTableWidget>(d, 1179);
        QVERIFY(list->rowCount() >= 2);
        // Going down from the last row makes each click land on another row than the one before,
        // so stale edits would show.
        for (int r = list->rowCount() - 1; r >= 0; --r) {
            // The rectangle is in viewport coordinates, so the click goes to the viewport and not
            // to the table widget, whose origin includes the headers.
            const QRect cell = list->visualItemRect(list->item(r, 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(list->currentRow(), r);
            // Columns 3, 5, 6 and 7 of the row are compared with the edits 1043, 1055, 1056 and
            // 1057.
            QCOMPARE(Named<QLineEdit>(d, 1043)->text(), list->item(r, 3)->text());
            QCOMPARE(Named<QLineEdit>(d, 1055)->text(), list->item(r, 5)->text());
            QCOMPARE(Named<QLineEdit>(d, 1056)->text(), list->item(r, 6)->text());
            QCOMPARE(Named<QLineEdit>(d, 1057)->text(), list->item(r, 7)->text());
        }
    };
    Track229 f;
    // Four cuts give the table several steps; check insists on at least two rows, since one row
    // could not show a change.
    f.device.m_nCutCount = 4;
    CTrackParamDlg& d = f.Open();
    d.show();
    check(&d);
    testing::ProcessFixture g;
    CProcessParamDlg p(g.device, *g.libs, g.showHint);
    p.OnInitDialog();
    // The list starts at "1", so index 3 means four cuts. This combo and 1178 open without a
    // choice, and the fetch button stays grey until both have one.
    Choose(&p, 1177, 3);
    Choose(&p, 1178, 0);
    Type(&p, 1047, "40");
    Click(&p, 1185);
    p.show();
    check(&p);
}

void ProgrammingDialogsTest::enablingRulesFollowTheirControls() {
    // One rule of the dialog: an action and the enabled state of some controls before and after
    // it. For "tab", a click on 1193 has to turn 1194, 1195, 1049 and 1196 from disabled to
    // enabled.
    struct Row {
        const char* name;
        std::function<void(QWidget*)> act;
        std::vector<int> ids;
        // Equal values are meant too: "tab closes pause" checks that 1214 stays disabled after the
        // click.
        bool before, after;
    };
    // Some actions take several steps because one control opens the next. In "clear every cut",
    // choosing index 1 in 1222 opens 1227 and the click on 1228 closes it again, so it is disabled
    // both before and after.
    const std::vector<Row> rows = {
        {"tab", [](QWidget* d) { Click(d, 1193); }, {1194, 1195, 1049, 1196}, false, true},
        {"tab closes pause", [](QWidget* d) { Click(d, 1193); }, {1214}, false, false},
        {"return line", [](QWidget* d) { Click(d, 1201); }, {1059}, false, true},
        {"seam lead", [](QWidget* d) { Click(d, 1225); }, {1060}, false, true},
        {"chipless", [](QWidget* d) { Click(d, 1352); }, {1353}, false, true},
        {"no offset", [](QWidget* d) { Click(d, 1205); }, {1048, 1319, 1053, 1320}, true, false},
        {"tool change", [](QWidget* d) { Click(d, 1211); }, {1212}, true, false},
        {"depth", [](QWidget* d) { Choose(d, 1222, 2); }, {1061, 1228}, false, true},
        {"clear cut index", [](QWidget* d) { Choose(d, 1222, 1); }, {1227}, false, true},
        {"clear every cut", [](QWidget* d) { Choose(d, 1222, 1); Click(d, 1228); }, {1227}, false, false},
        {"taper", [](QWidget* d) { Choose(d, 1198, 1); }, {1051, 1202, 1218}, false, true},
        {"taper closes continuous", [](QWidget* d) { Choose(d, 1198, 1); }, {1197}, true, false},
        {"special shape closes return line", [](QWidget* d) { Choose(d, 1198, 2); }, {1201}, true, false},
        {"automatic", [](QWidget* d) { Choose(d, 1207, 1); }, {1197}, true, false},
        {"overcut", [](QWidget* d) { Type(d, 1050, "0.5"); }, {1210}, false, true},
        {"adjustment", [](QWidget* d) { Type(d, 1053, "0.02"); }, {1213}, false, true},
        {"four cuts", [](QWidget* d) { Choose(d, 1177, 3); }, {1219}, true, false},
        {"one cut", [](QWidget* d) { Choose(d, 1177, 0); }, {1211, 1212}, true, false},
        {"tab in one cut",
         [](QWidget* d) { Click(d, 1193); Click(d, 1196); },
         {1215, 1223},
         false,
         true},
        {"tab break distance",
         [](QWidget* d) { Click(d, 1193); Click(d, 1196); Click(d, 1223); },
         {1062},
         false,
         true},
        {"manual finish amount",
         [](QWidget* d) { Click(d, 1193); Click(d, 1196); Click(d, 1215); },
         {1052},
         false,
         true},
        {"one cut opens close pause", [](QWidget* d) { Choose(d, 1177, 0); }, {1214}, false, true},
        {"custom code", [](QWidget* d) { Type(d, 1054, "5"); }, {1055, 1056, 1057, 1297, 1300}, false, true},
    };
    for (const Row& r : rows) {
        Track229 f;
        CTrackParamDlg& d = f.Open();
        // The state before is checked as well, so a control that already had the final state can't
        // make a rule look as if it worked.
        for (int id : r.ids) QVERIFY2(On(&d, id) == r.before, qPrintable(QString("%1 %2 before").arg(r.name).arg(id)));
        r.act(&d);
        for (int id : r.ids) QVERIFY2(On(&d, id) == r.after, qPrintable(QString("%1 %2 after").arg(r.name).arg(id)));
    }
    // 变锥/斜顶 only in taper mode of a two-profile track, not with HF(G).
    Track229 f;
    // These three have to be set before Open: taper mode, a track with two profiles, and the
    // sloped top that makes the caption start as "单边斜".
    f.device.m_nCutKind = 1;
    f.ctx.taperTwoProfiles = 1;
    f.device.m_bSlopedTop = 1;
    CTrackParamDlg& d = f.Open();
    QVERIFY(On(&d, 1220));
    QCOMPARE(Named<QCheckBox>(&d, 1220)->text(), U8(u8"单边斜"));
    // The same check box changes its meaning with 1226, so its caption is read again after the
    // click.
    Click(&d, 1226);
    QCOMPARE(Named<QCheckBox>(&d, 1220)->text(), U8(u8"变锥"));
    // Entry 3 disables both boxes, and going back to entry 0 has to enable 1220 again: the rule
    // works in both directions.
    Choose(&d, 1203, 3);
    QVERIFY(!On(&d, 1220));
    QVERIFY(!On(&d, 1226));
    Choose(&d, 1203, 0);
    QVERIFY(On(&d, 1220));
    QVERIFY(!On(&d, 1217));
}

void ProgrammingDialogsTest::committedTrackLocksModeAndDialect() {
    Track229 f;
    f.device.m_nCutKind = 2;
    // Marks a track that has been committed. Mode 2 is set beforehand so that the attempt below to
    // choose 0 can be told from a refusal.
    f.ctx.historyB = true;
    CTrackParamDlg& d = f.Open();
    QVERIFY(!On(&d, 1203));
    QVERIFY(!On(&d, 1191));
    QVERIFY(!On(&d, 1047));
    QVERIFY(On(&d, 1198));
    // The combo stays enabled, but the choice is put back: after choosing 0 it shows 2 again, and
    // the result of OK carries 2 as well.
    Choose(&d, 1198, 0);
    QCOMPARE(Named<QComboBox>(&d, 1198)->currentIndex(), 2);
    Click(&d, 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.Result().cutMode, 2);
}

void ProgrammingDialogsTest::offsetLabelsAndNumberRefusal() {
    Track229 f;
    CTrackParamDlg& d = f.Open();
    auto* value = Named<CiLabelX>(&d, 1204);
    QVERIFY(!value->isHidden());
    QCOMPARE(value->Caption(), QString("= 0.115"));
    // With an adjustment the single value gives way to two, one on each side of it: 0.115 + 0.025
    // = 0.140 for the outer shape and 0.115 - 0.025 = 0.090 for the hole.
    Type(&d, 1053, "0.025");
    QVERIFY(value->isHidden());
    QCOMPARE(Named<CiLabelX>(&d, 1003)->Caption(), U8(u8"鉬丝割外形 = 0.140，鉬丝割内孔 = 0.090"));
    // Without an offset the single value returns as 0.0, although 0.025 is still typed in the
    // adjustment.
    Click(&d, 1205);
    QVERIFY(!value->isHidden());
    QCOMPARE(value->Caption(), QString("= 0.0"));

    // isVisible below would be false for a dialog that had not been shown, so staying open could
    // not be checked.
    d.show();
    // The second character is the letter o, so the text is no number. The refusal is the same as
    // for a value out of range, and the device keeps its 40.
    Type(&d, 1047, "4o");
    Click(&d, 1);
    QCOMPARE(f.rec.messages.size(), 1);
    QCOMPARE(f.rec.messages[0].text, U8(u8"工件厚度应为 0 到 8000 之间的数值。"));
    QVERIFY(d.isVisible());
    QCOMPARE(d.focusWidget(), Named<QWidget>(&d, 1047));
    QCOMPARE(f.device.m_fThickness, 40.0f);
}

void ProgrammingDialogsTest::okStoresIntoTheDeviceAndTheResult() {
    Track229 f;
    CTrackParamDlg& d = f.Open();
    // Index 2 opens the edit 1061; typed before that, the 800 would be dropped.
    Choose(&d, 1222, 2);
    Type(&d, 1061, "800");
    // Index 2 is three cuts. Box 1219 can still be clicked here, while four cuts would disable it.
    Choose(&d, 1177, 2);
    Click(&d, 1219);
    Type(&d, 1048, "0.2");
    Click(&d, 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The 800 typed above comes back as 500.
    QCOMPARE(d.Result().cornerClearValue, 500);
    QCOMPARE(d.Result().trimSegMode, 1);
    // The wire diameter has to arrive in both places: in the result for the caller and in the
    // device.
    QCOMPARE(d.Result().wireDiameter, 0.2f);
    QCOMPARE(f.device.m_fWireDiameter, 0.2f);
    QCOMPARE(int(f.device.m_nCutCount), 3);
    QCOMPARE(f.device.m_bPartialTrim, 1);

    // Editing a step warns once per run about the tracking value.
    Track229 g;
    CTrackParamDlg& d2 = g.Open();
    Type(&d2, 1058, "90");
    Click(&d2, 1181);
    Type(&d2, 1058, "91");
    Click(&d2, 1181);
    QCOMPARE(g.rec.messages.size(), 1);
    QCOMPARE(g.rec.messages[0].title, U8(u8"提示"));
    // The first warning cleared the caller's flag, which is why the second modified step brought
    // none. The flag lives outside the dialog, so a later dialog stays quiet too.
    QCOMPARE(g.showHint, 0);
}

void ProgrammingDialogsTest::parameterSegmentModeLeavesTheLibrary() {
    Track229 f;
    f.ctx.trackEditMode = true;
    // In this mode the dialog edits the parameters of a chosen contour: the button 1181 inserts a
    // segment instead of modifying a library step, and the title says so.
    f.ctx.trackEditCmd = 6;
    // The serialized library is the measure for "left alone": a change that reaches the file
    // format would show in the bytes.
    const auto before = SerializeProcessLibrary(*f.system);
    CTrackParamDlg& d = f.Open();
    QCOMPARE(Named<QPushButton>(&d, 1181)->text(), U8(u8"插入参数段"));
    QCOMPARE(d.windowTitle(), U8(u8"修改已选择轮廓的轨迹参数"));
    Type(&d, 1058, "77");
    Type(&d, 1063, "5");
    Click(&d, 1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.Result().paramSegment.has_value());
    QCOMPARE(int(d.Result().paramSegment->tracking), 77);
    // The 5 typed above comes back as 3, while the 77 for tracking is returned as typed.
    QCOMPARE(int(d.Result().paramSegment->negPressure), 3);
    QVERIFY(SerializeProcessLibrary(*f.system) == before);
    QCOMPARE(f.rec.messages.size(), 0);
}

void ProgrammingDialogsTest::chooseLibraryAndFailedSave() {
    Track229 f;
    const auto own = f.dir / "own.lib";
    // A copy of the system library under another name: same content, so the title and the pointer
    // tell which one is in use.
    QVERIFY(WriteProcessLibraryFile(own, *f.system));
    CTrackParamDlg& d = f.Open();
    QVERIFY(d.windowTitle().endsWith(U8(u8"系统工艺库")));
    // Takes the place of the file picker, which would block the test.
    d.m_chooseLibraryFile = [&] { return QString::fromStdString(own.string()); };
    Click(&d, 1191);
    QCOMPARE(d.windowTitle(), U8(u8"轨迹生成参数设置---设备工艺库[own.lib]"));
    // ART.LIB is the system library's own file, so choosing it returns the device to the shared
    // object instead of loading a second copy; the pointer comparison below checks that.
    d.m_chooseLibraryFile = [&] { return QString::fromStdString((f.dir / "ART.LIB").string()); };
    Click(&d, 1191);
    QCOMPARE(d.windowTitle(), U8(u8"轨迹生成参数设置---系统工艺库"));
    QCOMPARE(f.device.m_pProcessLib, f.system.get());

    Click(&d, 1183);
    // A successful save says nothing, so an empty list together with the equal bytes is the proof
    // that it worked.
    QCOMPARE(f.rec.messages.size(), 0);
    QVERIFY(FileBytes(f.ArtLib()) == SerializeProcessLibrary(*f.system));
    std::filesystem::remove(f.ArtLib());
    // A directory with something in it now has the library's name, so the file can be neither
    // opened for writing nor put in its place, and the save has to fail.
    std::filesystem::create_directories(f.ArtLib() / "x");
    Click(&d, 1183);
    QCOMPARE(f.rec.messages.size(), 1);
    QCOMPARE(f.rec.messages[0].text, U8(u8"工艺库保存失败"));
    QCOMPARE(f.rec.messages[0].title, U8(u8"出错"));
    QVERIFY(f.rec.messages[0].error);
}

void ProgrammingDialogsTest::processSettingsCancelOkAndSave() {
    // One fixture for the three blocks, whose order matters: the first cancels and leaves the
    // library as it was, the second keeps its change in memory, and the third starts from that and
    // saves.
    testing::ProcessFixture f;
    Recorder rec;
    const auto file = FileBytes(f.ArtLib());
    // Brings a dialog to the point where a step is modified and the save button is enabled,
    // testing the fetch button on the way. A failed check leaves this lambda, not the test.
    const auto open = [&](CProcessParamDlg& d) {
        d.m_messageHook = rec.Hook();
        d.OnInitDialog();
        QVERIFY(!On(&d, 1185));
        Choose(&d, 1177, 3);
        // A cut count alone is not enough; the fetch button waits for the mode as well.
        QVERIFY(!On(&d, 1185));
        Choose(&d, 1178, 0);
        QVERIFY(On(&d, 1185));
        // A thickness of 0.05 closes the fetch again and 40 opens it, so typing alone switches the
        // button without touching the combos.
        Type(&d, 1047, "0.05");
        QVERIFY(!On(&d, 1185));
        Type(&d, 1047, "40");
        QVERIFY(On(&d, 1185));
        Click(&d, 1185);
        // Index 3 is four cuts, and the fetched process has one row for each cut.
        QCOMPARE(Named<QTableWidget>(&d, 1179)->rowCount(), 4);
        Type(&d, 1042, "-9");
        Click(&d, 1181);
        QVERIFY(On(&d, 1187));
    };
    {
        CProcessParamDlg d(f.device, *f.libs, f.showHint);
        open(d);
        // The modified step is already in the shared library before OK or Cancel, so Cancel has
        // something to undo.
        QVERIFY(SerializeProcessLibrary(*f.system) != file);
        Click(&d, 2);
        QVERIFY(SerializeProcessLibrary(*f.system) == file);
    }
    {
        CProcessParamDlg d(f.device, *f.libs, f.showHint);
        open(d);
        Click(&d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // OK keeps the change in memory, while the next line shows that the file is still the old
        // one.
        QVERIFY(SerializeProcessLibrary(*f.system) != file);
        QVERIFY(FileBytes(f.ArtLib()) == file);
    }
    {
        CProcessParamDlg d(f.device, *f.libs, f.showHint);
        open(d);
        // 1206 names the pair of arrows, and "up" is looked up inside it because the other pair
        // has an "up" too. Thirty clicks pass the limit, and the value stops at 20.
        for (int i = 0; i < 30; ++i) QTest::mouseClick(Named<QWidget>(&d, 1206)->findChild<QWidget*>("up"), Qt::LeftButton);
        QCOMPARE(Named<QLineEdit>(&d, 1052)->text(), QString("20"));
        Click(&d, 1187);
        QVERIFY(FileBytes(f.ArtLib()) == SerializeProcessLibrary(*f.system));
        QCOMPARE(int(f.device.m_nTrackingCorrection), 20);
        bool asked = false;
        // The comma expression sets asked and then returns false, as an editor closed without
        // confirming would.
        d.m_openLibraryEditor = [&](CDeviceInfo&) { return asked = true, false; };
        Click(&d, 1180);
        QVERIFY(asked);
        QCOMPARE(rec.messages.size(), 0);
        // A library that cannot be written says so; the old file stays.
        std::filesystem::rename(f.ArtLib(), f.dir / "kept.lib");
        std::filesystem::create_directories(f.ArtLib() / "x");
        Click(&d, 1187);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].text, U8(u8"工艺库保存失败"));
        QCOMPARE(rec.messages[0].title, U8(u8"出错"));
        // The entry is still there, so the failed save did not clear away what stood in its place.
        QVERIFY(std::filesystem::is_directory(f.ArtLib() / "x"));
    }
}

void ProgrammingDialogsTest::libraryButtonOpensTheEditorOfTheConfiguration() {
    testing::ProcessFixture f;
    CSystemInfo system;
    CProcessParamDlg d(f.device, *f.libs, f.showHint);
    d.OnInitDialog();
    // Without a configuration the button has nowhere to go.
    Click(&d, 1180);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    d.m_pSystem = &system;
    QString opened;
    bool onDevice = false;
    // The editor is modal and keeps Click from returning, so the timer is set first and fires
    // inside the editor's event loop. It notes what was opened and closes it.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<CProcessLibDlg*>(QApplication::activeModalWidget());
        if (!editor) return;
        opened = editor->windowTitle();
        onDevice = editor->parentWidget() == &d;
        editor->reject();
    });
    Click(&d, 1180);
    // If no editor came up, the timer is still waiting; it fires here, while the local variables
    // it refers to still exist.
    QCoreApplication::processEvents();
    QVERIFY(opened.startsWith(U8(u8"工艺库编辑")));
    QVERIFY(onDevice);
    // Closing the editor without confirming leaves the device on the same library object.
    QCOMPARE(f.device.m_pProcessLib, f.system.get());
}

void ProgrammingDialogsTest::smallDialogs() {
    CLocalOffsetDlg local(0.02);
    QCOMPARE(Named<QLineEdit>(&local, 1042)->text(), QString("0.02"));

    CDeviceInfo dev;
    dev.m_bEdgeCompositeTaper = 0;
    dev.m_bTaperFirst = 0;
    CAutoProgParamDlg autoProg(dev, AutoProgParams::FromDevice(dev, 1));
    // 1335 depends on 1334: it opens when that is ticked and is greyed again when the tick is
    // removed, even after it was clicked itself.
    QVERIFY(!On(&autoProg, 1335));
    QVERIFY(Named<QRadioButton>(&autoProg, 1336)->isChecked());
    Click(&autoProg, 1334);
    QVERIFY(On(&autoProg, 1335));
    Click(&autoProg, 1335);
    Click(&autoProg, 1334);
    QVERIFY(!On(&autoProg, 1335));
    Click(&autoProg, 1);
    QCOMPARE(dev.m_bTaperFirst, 1);
    QCOMPARE(dev.m_bEdgeCompositeTaper, 0);

    // The wire is 0.18. The first label fits 0.18 - 0.05 = 0.130, the second 0.18 / 2 + 0.01 =
    // 0.100; both follow the typing without an OK.
    CHoleChiplessDlg chipless(dev, 0.18f);
    Type(&chipless, 1042, "0.05");
    Type(&chipless, 1043, "0.01");
    QCOMPARE(Named<QLabel>(&chipless, 1354)->text(), QString("0.130"));
    QCOMPARE(Named<QLabel>(&chipless, 1355)->text(), QString("0.100"));

    dev.m_nCodeType = 2;
    dev.m_fWireDiameter = 0.18f;
    CTrackChangeDlg change(dev);
    QCOMPARE(Named<QLabel>(&change, 1215)->text(), QString("0.0"));
    QVERIFY(!On(&change, 1264));
    QVERIFY(!On(&change, 1265));
    // Half the change of diameter: (0.20 - 0.18) / 2 = 0.010. With the unchanged wire the label
    // showed 0.0.
    Type(&change, 1214, "0.20");
    QCOMPARE(Named<QLabel>(&change, 1215)->text(), QString("0.010"));
    QCOMPARE(change.findChild<QPushButton*>(IdName(1))->text(), U8(u8"重新计算轨迹"));
}

void ProgrammingDialogsTest::optionDialogsOpenedFromTheTrackDialog() {
    Track229 f;
    f.device.m_bReverse = 1;
    f.device.m_nOffsetMode = 2;
    CTrackParamDlg& d = f.Open();
    // Runs in place of exec for dialogs opened from the track dialog: it fills them in, presses OK
    // and hands back the result. The check box 1334 tells the automatic programming dialog from
    // the chipless one.
    d.m_runDialog = [](QDialog& sub) {
        if (Named<QCheckBox>(&sub, 1334)) {
            Click(&sub, 1208);
            Type(&sub, 1042, "2.5");
        } else {
            Type(&sub, 1042, "0.5");
            Type(&sub, 1045, "0.1");
        }
        Click(&sub, 1);
        return sub.result();
    };
    Click(&d, 1224);
    QCOMPARE(f.device.m_dThreadHoleDiameter, 2.5);
    QCOMPARE(f.device.m_nOffsetMode, 2);
    // The click on 1208 was made in the opened dialog; the track dialog's own box with the same id
    // has to follow it.
    QVERIFY(!Named<QCheckBox>(&d, 1208)->isChecked());
    Click(&d, 1352);
    Click(&d, 1353);
    // The values stored are 0.17 and 0.23, set from the 0.18 wire, and not the 0.5 and 0.1 that
    // were typed.
    QCOMPARE(f.device.m_fTrackValues[kChiplessStep], 0.18f - 0.01f);
    QCOMPARE(f.device.m_fTrackValues[kChiplessStartHole], 0.18f + 0.05f);
    Click(&d, 1);
    QCOMPARE(f.device.m_bReverse, 0);
    QCOMPARE(f.device.m_bChiplessCut, 1);
}

void ProgrammingDialogsTest::rotateAndArrayPickAndCancel() {
    {
        CRotateTrackDlg d(RotateDialogValues{30, 1, 2, 0, 1, 1});
        Click(&d, 1248);
        Click(&d, 1249);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Asking for a pick also closes the dialog as Rejected, so the opener has to look at
        // Outcome to tell it from Cancel, which the next block checks.
        QCOMPARE(d.Outcome(), TrackEditOutcome::PickRequested);
        QCOMPARE(d.Params().ccw, 0);
        QCOMPARE(d.Params().angle, 30.0);
    }
    {
        CRotateTrackDlg d(RotateDialogValues{});
        Click(&d, 2);
        QCOMPARE(d.Outcome(), TrackEditOutcome::Cancelled);
    }
    ArrayDialogValues p;
    {
        CTrackArrayDlg d(p);
        QVERIFY(Named<QRadioButton>(&d, 1250)->isChecked());
        QVERIFY(!On(&d, 1046));
        QCOMPARE(Named<QLineEdit>(&d, 1042)->text(), QString("4"));
        // The two kinds of array use different edits: switching to 1251 opens 1046 and closes
        // 1042.
        Click(&d, 1251);
        QVERIFY(On(&d, 1046));
        QVERIFY(!On(&d, 1042));
        Type(&d, 1046, "6");
        Click(&d, 1263);
        QCOMPARE(d.Outcome(), TrackEditOutcome::PickRequested);
        // The values go back in as the opener would do after a pick: the second dialog has to come
        // up with the kind and the 6 as they were left, plus the picked centre.
        p = d.Params();
    }
    p.continueFlag = true;
    p.centreX = 12.5;
    {
        Recorder rec;
        CTrackArrayDlg d(p);
        d.m_messageHook = rec.Hook();
        QVERIFY(Named<QRadioButton>(&d, 1251)->isChecked());
        QCOMPARE(Named<QLineEdit>(&d, 1046)->text(), QString("6"));
        QCOMPARE(Named<QLineEdit>(&d, 1048)->text(), QString("12.5"));
        // A count of 20000 is beyond what the dialog takes: one message, and it stays open. The 8
        // typed next is then accepted by the same dialog.
        Type(&d, 1046, "20000");
        d.show();
        Click(&d, 1);
        QVERIFY(d.isVisible());
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].text, U8(u8"输入的数量超出允许范围。"));
        Type(&d, 1046, "8");
        Click(&d, 1);
        QCOMPARE(d.Outcome(), TrackEditOutcome::Accepted);
        QCOMPARE(d.Params().count, 8);
        QCOMPARE(d.Params().rectangular, 0);
    }
}

void ProgrammingDialogsTest::templatePages() {
    {
        CTemplateDlg d;
        QCOMPARE(Named<QTabWidget>(&d, 1338)->count(), 5);
        // Lookups start from a page because the pages reuse ids such as 1042; from the dialog, the
        // search could end on another page's edit.
        QWidget* line = d.Page(0);
        Type(line, 1042, "10");
        Click(line, 1345);
        QCOMPARE(Named<QLineEdit>(line, 1043)->text(), QString("235"));
        // The button joins the typed 10 and the 235 in the second edit into one line of the list.
        QCOMPARE(Named<QPlainTextEdit>(line, 1044)->toPlainText(), QString("10 235"));
        Named<QTabWidget>(&d, 1338)->setCurrentIndex(3);
        Type(d.Page(3), 1042, "2");
        // Closed with Cancel, the dialog still hands back its state: the line list and the tab are
        // there, and the number of sides is 3 although 2 was typed.
        Click(&d, 2);
        QCOMPARE(d.Values().polySides, 3);
        QCOMPARE(d.Values().tab, 3);
        QCOMPARE(d.Values().lineList, std::vector<std::string>{"10 235"});
        QCOMPARE(d.Values().rectWidth, 10.21);
        QCOMPARE(d.Values().rectHeight, 10.21);
        QCOMPARE(d.Values().rectLeadPos, 0);
        QCOMPARE(d.Values().polyLeadPoint, 1);
    }
    {
        Recorder rec;
        CTemplateDlg d;
        d.m_messageHook = rec.Hook();
        Named<QTabWidget>(&d, 1338)->setCurrentIndex(4);
        Type(d.Page(4), 1044, "10001");
        d.show();
        Click(&d, 1);
        QVERIFY(d.isVisible());
        QCOMPARE(rec.messages.size(), 1);
        // The 25 sides come back as 20 without a message, while the 10001 on page 4 was refused
        // and kept the dialog open.
        Type(d.Page(3), 1042, "25");
        Type(d.Page(4), 1044, "3");
        Click(&d, 1349);
        Click(&d, 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.Values().generateTrack, 0);
        QCOMPARE(d.Values().polySides, 20);
        QCOMPARE(d.Values().serpN, 3);
    }
    // 1e308 once built infinite lengths and NaN, written as capped 3B counts:
    // each page refuses a number beyond its field by name.
    const struct {
        int tab, edit;
        const char* text;
        const char8_t* message;
    } rows[] = {
        {1, 1042, "1e308", u8"圆直径D应为 -10000 到 10000 之间的数值。"},
        {2, 1043, "-1e308", u8"高度H应为 -10000 到 10000 之间的数值。"},
        {3, 1044, "1e20", u8"引线长应为 -10000 到 10000 之间的数值。"},
        {4, 1042, "1e308", u8"A应为 -10000 到 10000 之间的数值。"},
        {0, 1044, "1e308 45", u8"手写参数应为 -10000 到 10000 之间的数值。"},
        {0, 1044, "10,-1e300", u8"手写参数应为 -10000 到 10000 之间的数值。"},
    };
    for (const auto& r : rows) {
        Recorder rec;
        CTemplateDlg d;
        d.m_messageHook = rec.Hook();
        Named<QTabWidget>(&d, 1338)->setCurrentIndex(r.tab);
        d.show();
        // On page 0 the id 1044 belongs to a QPlainTextEdit, which Type would not find among the
        // line edits.
        if (r.tab == 0)
            Named<QPlainTextEdit>(d.Page(0), 1044)->setPlainText(QString::fromLatin1(r.text));
        else
            Type(d.Page(r.tab), r.edit, r.text);
        Click(&d, 1);
        QVERIFY2(d.isVisible(), r.text);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].text, U8(r.message));
        // The focus has to go to the edit that was refused, on the page being shown.
        QCOMPARE(d.focusWidget(), Named<QWidget>(d.Page(r.tab), r.edit));
    }
}

void ProgrammingDialogsTest::germanLocaleKeepsDecimalPoints() {
    if (!testing::UseGermanLocale()) QSKIP("no German locale available");
    // Qt formats through its own default locale, apart from the C library's, so both have to be
    // German for the test to mean something.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Track229 f;
    f.device.m_nCutCount = 4;
    CTrackParamDlg& d = f.Open();
    auto* list = Named<QTableWidget>(&d, 1179);
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c) QVERIFY(!list->item(r, c)->text().contains(','));
    // Checks that there is a decimal number at all; a table of whole numbers would pass the search
    // for commas without proving anything.
    QVERIFY(list->item(0, 3)->text().contains('.'));
    QCOMPARE(Named<CiLabelX>(&d, 1204)->Caption(), QString("= 0.115"));
    QCOMPARE(Named<QLineEdit>(&d, 1048)->text(), QString("0.18"));
    CHoleChiplessDlg chipless(f.device, 0.18f);
    QVERIFY(Named<QLabel>(&chipless, 1354)->text().contains('.'));
    // Both locales are set back, since they hold for the whole process and later cases compare
    // texts with decimal points.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

void ProgrammingDialogsTest::screenshots() {
    const QByteArray dir = qgetenv("SPARVIK_SHOT_DIR");
    // Without a directory the case is skipped, so an ordinary run writes no pictures.
    if (dir.isEmpty()) QSKIP("SPARVIK_SHOT_DIR not set");
    Track229 f;
    f.device.m_nCutCount = 4;
    CTrackParamDlg& d = f.Open();
    d.show();
    d.adjustSize();
    // Gives the event loop time to lay out and paint the dialog before it is grabbed.
    QTest::qWait(50);
    QVERIFY(d.grab().save(QDir(dir).filePath("dialog229.png")));
    CTemplateDlg t;
    t.show();
    t.adjustSize();
    QTest::qWait(50);
    QVERIFY(t.grab().save(QDir(dir).filePath("dialog310.png")));
    // The picture above shows the page the dialog opens with; the loop goes through tabs 1 to 4,
    // each under its own file name.
    for (int tab = 1; tab < 5; ++tab) {
        Named<QTabWidget>(&t, 1338)->setCurrentIndex(tab);
        QTest::qWait(20);
        QVERIFY(t.grab().save(QDir(dir).filePath(QString("dialog310_page%1.png").arg(tab))));
    }
    CProcessParamDlg p(f.device, *f.libs, f.showHint);
    p.OnInitDialog();
    // Fetched before the picture is taken, so that the step table and the edits are filled. The
    // thickness is not typed here; it is the one set by OnInitDialog.
    Choose(&p, 1177, 3);
    Choose(&p, 1178, 0);
    Click(&p, 1185);
    p.show();
    p.adjustSize();
    QTest::qWait(50);
    QVERIFY(p.grab().save(QDir(dir).filePath("dialog227.png")));
}

QTEST_MAIN(ProgrammingDialogsTest)
#include "programming_dialogs_uitest.moc"
