/*
 * Shows the system settings in a form and writes them back on OK. OnInitDialog loads the widgets
 * from CSystemInfo, and accept gathers them into a SystemSettingsForm that ApplySystemSettingsForm
 * checks and takes over. Colours go a separate way: the swatches edit the working copy m_colours,
 * and ApplyColours carries the differences into the settings, on the apply button or once OK has
 * been accepted. A chosen voice is switched in the SpeechVoice at once, so reject has to switch it
 * back. Hooks, when set, stand in for the system dialogs and for speech.
 */
#include "config/ui/sys_param_dlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/system_settings_edit.h"
#include "platform/codepage.h"
#include "platform/speech.h"
#include "widgets/edit_ex.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {
namespace {

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }


// Packs a colour with red in the lowest byte, then green, then blue, unlike the order of a QRgb.
// Red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023.
COLORREF RefOf(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | static_cast<COLORREF>(c.green()) << 8 |
           static_cast<COLORREF>(c.blue()) << 16;
}

// Returns the widget with its own type, so that it can be created, named and assigned in one
// expression.
template <class W>
W* Named(W* w, const char* id) {
    w->setObjectName(QString::fromLatin1(id));
    return w;
}

}  // namespace

// One entry for each colour: widget id, label, the settings member it edits and its default. The
// position in this table is also the index into m_colours and m_swatches, so the three must stay
// the same length and in the same order.
const std::array<SystemColour, 10>& SystemColours() {
    static const std::array<SystemColour, 10> colours{{
        {1323, "设备调度窗口背景颜色", &SystemFileSettings::m_clrDeviceArea, 12698049},
        {1324, "轨迹生成窗口背景颜色", &SystemFileSettings::m_clrTrackView, 0},
        {1330, "轨迹生成时轨迹线颜色", &SystemFileSettings::m_clrTrackLine, 8192255},
        {1332, "", &SystemFileSettings::m_clrTrackLineAlt, 65535},
        {1325, "监视图形窗口背景颜色", &SystemFileSettings::m_clrMonitorView, 0},
        {1326, "监视代码窗口背景颜色", &SystemFileSettings::m_clrMonitorCode, 12698049},
        {1327, "我的程序窗口背景颜色", &SystemFileSettings::m_clrMyPrograms, 12698049},
        {1328, "程序列表窗口背景颜色", &SystemFileSettings::m_clrProgramList, 12698049},
        {1329, "程序文本窗口背景颜色", &SystemFileSettings::m_clrProgramText, 12698049},
        {1331, "程序图形窗口背景颜色", &SystemFileSettings::m_clrProgramView, 0},
    }};
    return colours;
}

// Puts a sample device name wherever the alarm text has a "|", so that the test sounds like a real
// alarm: "A|B" becomes "A,编控1号B".
QString AlarmTestText(const QString& text) {
    QString t = text;
    return t.replace(QLatin1Char('|'), QStringLiteral(",编控1号"));
}

// Creates and connects the widgets but loads no values; these come with OnInitDialog. The voice
// may be null, in which case voice selection stays disabled.
CSysParamDlg::CSysParamDlg(CSystemInfo& system, SpeechVoice* voice, QWidget* parent)
    : QDialog(parent), m_system(system), m_voice(voice) {
    setObjectName(QStringLiteral("CSysParamDlg"));
    setWindowTitle(QStringLiteral("系统参数设置"));
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    top->addLayout(columns);

    // A width of 0 leaves the size of the field to the layout.
    auto edit = [](QWidget* parent, const char* id, int width = 0) {
        auto* e = Named(new QLineEdit(parent), id);
        if (width) e->setFixedWidth(width);
        return e;
    };

    auto* suffixBox = new QGroupBox(QStringLiteral("数控程序文件后缀"), this);
    auto* sg = new QGridLayout(suffixBox);
    m_ed3B = edit(suffixBox, "id1047");
    m_ed4B = edit(suffixBox, "id1048");
    m_edIso = edit(suffixBox, "id1046");
    sg->addWidget(new QLabel(QStringLiteral("3B代码"), suffixBox), 0, 0);
    sg->addWidget(m_ed3B, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("4B代码"), suffixBox), 1, 0);
    sg->addWidget(m_ed4B, 1, 1);
    sg->addWidget(new QLabel(QStringLiteral("G代码(ISO)"), suffixBox), 2, 0);
    sg->addWidget(m_edIso, 2, 1);
    left->addWidget(suffixBox);

    auto* folderBox = new QGroupBox(QStringLiteral("文件夹"), this);
    auto* fg = new QGridLayout(folderBox);
    // Adds a row with a label, a path field and a browse button, and returns the field so that the
    // caller can keep it.
    auto folder = [&](int row, const char* label, const char* id, const char* buttonId) {
        auto* e = edit(folderBox, id);
        e->setMinimumWidth(240);
        auto* b = Named(new QPushButton(QStringLiteral(">>"), folderBox), buttonId);
        b->setFixedWidth(36);
        b->setAutoDefault(false);
        fg->addWidget(new QLabel(QString::fromUtf8(label), folderBox), row, 0);
        fg->addWidget(e, row, 1);
        fg->addWidget(b, row, 2);
        // Captures the field pointer by value, because this handler runs long after the local
        // variables of the constructor are gone.
        connect(b, &QPushButton::clicked, this, [this, e] {
            QString path;
            if (m_pickFolderHook)
                path = m_pickFolderHook(e->text());
            else
                path = QFileDialog::getExistingDirectory(this, QStringLiteral("选择文件夹"), e->text());
            // Cancelling the folder dialog gives an empty path, and the field then keeps its text.
            if (!path.isEmpty()) e->setText(path);
        });
        return e;
    };
    m_edImport = folder(0, "默认导入文件位置", "id1049", "id1105");
    m_edSave = folder(1, "默认存盘文件位置", "id1050", "id1106");
    m_edLog = folder(2, "日志文件保存位置", "id1051", "id1107");
    m_chkSubfolder = Named(new QCheckBox(QStringLiteral("设备日志保存在设备名子文件夹下"), folderBox), "id1108");
    m_chkCapture = Named(new QCheckBox(QStringLiteral("开启自动捕捉新生程序功能"), folderBox), "id1109");
    m_chkSysLog = Named(new QCheckBox(QStringLiteral("开启系统日志记录"), folderBox), "id1110");
    fg->addWidget(m_chkSubfolder, 3, 0, 1, 3);
    fg->addWidget(m_chkCapture, 4, 0, 1, 3);
    fg->addWidget(m_chkSysLog, 5, 0, 1, 3);
    left->addWidget(folderBox);

    auto* ftpBox = new QGroupBox(QStringLiteral("FTP服务"), this);
    auto* tg = new QGridLayout(ftpBox);
    m_chkFtp = Named(new QCheckBox(QStringLiteral("开启FTP服务"), ftpBox), "id1112");
    m_edPort = edit(ftpBox, "id1053", 70);
    m_edTimeout = edit(ftpBox, "id1054", 70);
    tg->addWidget(m_chkFtp, 0, 0, 1, 2);
    tg->addWidget(new QLabel(QStringLiteral("FTP服务端口号"), ftpBox), 1, 0);
    tg->addWidget(m_edPort, 1, 1);
    tg->addWidget(new QLabel(QStringLiteral("连接超时(分)"), ftpBox), 1, 2);
    tg->addWidget(m_edTimeout, 1, 3);
    tg->setColumnStretch(4, 1);
    left->addWidget(ftpBox);

    auto* camBox = new QGroupBox(QStringLiteral("图形处理"), this);
    auto* cg = new QGridLayout(camBox);
    m_edRadius = edit(camBox, "id1056", 70);
    m_edSegment = edit(camBox, "id1057", 70);
    m_edGap = edit(camBox, "id1058", 70);
    m_edAngle = edit(camBox, "id1059", 70);
    cg->addWidget(new QLabel(QStringLiteral("大圆弧起始转换半径(米)"), camBox), 0, 0);
    cg->addWidget(m_edRadius, 0, 1);
    cg->addWidget(new QLabel(QStringLiteral("分段线长(mm)"), camBox), 1, 0);
    cg->addWidget(m_edSegment, 1, 1);
    cg->addWidget(new QLabel(QStringLiteral("断点自动连接最大间距(mm)"), camBox), 2, 0);
    cg->addWidget(m_edGap, 2, 1);
    cg->addWidget(new QLabel(QStringLiteral("清角最大夹角"), camBox), 3, 0);
    cg->addWidget(m_edAngle, 3, 1);
    m_chkNoColours = Named(new QCheckBox(QStringLiteral("不提取图纸线段颜色"), camBox), "id1333");
    cg->addWidget(m_chkNoColours, 4, 0, 1, 2);
    cg->setColumnStretch(2, 1);
    left->addWidget(camBox);
    left->addStretch();

    auto* alarmBox = new QGroupBox(QStringLiteral("语音报警"), this);
    auto* ag = new QGridLayout(alarmBox);
    m_chkAlarm = Named(new QCheckBox(QStringLiteral("允许报警"), alarmBox), "id1240");
    ag->addWidget(m_chkAlarm, 0, 0, 1, 2);
    const char* alarmLabels[] = {"报警次数", "暂停报警", "完工报警", "故障报警"};
    const char* alarmLabelIds[] = {"id1241", "id1242", "id1243", "id1244"};
    m_edAlarmCount = edit(alarmBox, "id1219", 50);
    m_edPause = edit(alarmBox, "id1220");
    m_edFinish = edit(alarmBox, "id1221");
    m_edFault = edit(alarmBox, "id1228");
    // Runs parallel to the label and id arrays above; the same index must mean the same alarm row
    // in all of them.
    QLineEdit* alarmEdits[] = {m_edAlarmCount, m_edPause, m_edFinish, m_edFault};
    for (int i = 0; i < 4; ++i) {
        m_alarmLabels[static_cast<size_t>(i)] = Named(new QLabel(QString::fromUtf8(alarmLabels[i]), alarmBox), alarmLabelIds[i]);
        ag->addWidget(m_alarmLabels[static_cast<size_t>(i)], i + 1, 0);
        // Row 0 holds the check box, so the alarms start at row 1. The count field takes one
        // column; the text fields also span the column that the test button uses further down.
        ag->addWidget(alarmEdits[i], i + 1, 1, 1, i == 0 ? 1 : 2);
    }
    m_cbVoice = Named(new QComboBox(alarmBox), "id1279");
    m_cbVoice->setMinimumContentsLength(16);
    m_btnTest = Named(new QPushButton(QStringLiteral("测试"), alarmBox), "id1285");
    m_btnTest->setAutoDefault(false);
    ag->addWidget(new QLabel(QStringLiteral("语音选择"), alarmBox), 5, 0);
    ag->addWidget(m_cbVoice, 5, 1);
    ag->addWidget(m_btnTest, 5, 2);
    right->addWidget(alarmBox);

    auto* colourBox = new QGroupBox(QStringLiteral("窗口颜色"), this);
    auto* kg = new QGridLayout(colourBox);
    int row = 0;
    for (size_t i = 0; i < SystemColours().size(); ++i) {
        // Holding a reference is fine here, as the table is a static that outlives the dialog.
        const SystemColour& c = SystemColours()[i];
        auto* swatch = new CiLabelX(colourBox);
        swatch->setObjectName(QStringLiteral("id%1").arg(c.id));
        swatch->SetTransparent(false);
        swatch->setFixedSize(40, 20);
        swatch->setCursor(Qt::PointingHandCursor);
        m_swatches[i] = swatch;
        // The index is captured by value, so each swatch keeps its own place in the colour table.
        connect(swatch, &CiLabelX::mouseDown, this, [this, i] { OnSwatchClicked(i); });
        if (*c.label) {
            kg->addWidget(new QLabel(QString::fromUtf8(c.label), colourBox), row, 0);
            kg->addWidget(swatch, row, 1);
            ++row;
        } else {
            // An entry without a label shares the row of the entry before it, as a second swatch
            // in column 2. The first entry therefore needs a label, or row - 1 would be negative.
            kg->addWidget(swatch, row - 1, 2);
        }
    }
    auto* btnDefaults = Named(new QPushButton(QStringLiteral("恢复默认颜色设置"), colourBox), "id1286");
    auto* btnApply = Named(new QPushButton(QStringLiteral("应用"), colourBox), "id1287");
    // Keeps Enter in a text field from pressing these buttons, so that it goes to OK instead.
    for (QPushButton* b : {btnDefaults, btnApply}) b->setAutoDefault(false);
    kg->addWidget(btnDefaults, row, 0);
    kg->addWidget(btnApply, row, 1, 1, 2);
    kg->setColumnStretch(3, 1);
    right->addWidget(colourBox);
    right->addStretch();

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("IDOK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("IDCANCEL"));
    top->addWidget(box);

    connect(box, &QDialogButtonBox::accepted, this, &CSysParamDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CSysParamDlg::reject);
    // clicked comes only from the user and not from setChecked, which is why OnInitDialog calls
    // EnableAlarms itself.
    connect(m_chkAlarm, &QCheckBox::clicked, this, &CSysParamDlg::EnableAlarms);
    // Resets only the working copy and the swatches. The settings keep their colours until the
    // apply button or OK, so Cancel can still drop the defaults.
    connect(btnDefaults, &QPushButton::clicked, this, [this] {
        for (size_t i = 0; i < m_colours.size(); ++i) m_colours[i] = SystemColours()[i].defaultValue;
        RepaintSwatches();
    });
    connect(btnApply, &QPushButton::clicked, this, &CSysParamDlg::ApplyColours);
    connect(m_btnTest, &QPushButton::clicked, this, [this] {
        // Speaks the pause text as it stands in the field, so a new wording can be heard before it
        // is saved.
        const QString text = AlarmTestText(m_edPause->text());
        if (m_speakHook)
            m_speakHook(text);
        else if (m_voice)
            m_voice->SpeakAsync(text);
    });
}

// Reloads the form before each modal run, so leftovers from an earlier cancelled run do not show
// up again.
int CSysParamDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// Fills the form from the current settings. Hooks have to be set before this, since the state of
// the test button depends on m_speakHook.
void CSysParamDlg::OnInitDialog() {
    const SystemSettingsForm f = SystemSettingsFormOf(m_system);
    m_ed3B->setText(Q(f.suffix3B));
    m_ed4B->setText(Q(f.suffix4B));
    m_edIso->setText(Q(f.suffixIso));
    // Folders and alarm texts are held in code page 936, while suffixes and numbers are UTF-8.
    // accept has to convert each field back the same way, or Chinese text would be garbled.
    m_edImport->setText(FromCp936(f.importFolder));
    m_edSave->setText(FromCp936(f.saveFolder));
    m_edLog->setText(FromCp936(f.logFolder));
    m_chkSubfolder->setChecked(f.deviceLogSubfolder);
    m_chkCapture->setChecked(f.autoCapture);
    m_chkSysLog->setChecked(f.systemLog);
    m_chkFtp->setChecked(f.ftpEnabled);
    m_edPort->setText(Q(f.ftpPort));
    m_edTimeout->setText(Q(f.ftpTimeout));
    m_edRadius->setText(Q(f.arcRadius));
    m_edSegment->setText(Q(f.segmentLength));
    m_edGap->setText(Q(f.joinGap));
    m_edAngle->setText(Q(f.cornerAngle));
    m_chkNoColours->setChecked(f.noDrawingColours);
    m_chkAlarm->setChecked(f.alarmEnabled);
    m_edAlarmCount->setText(Q(f.alarmCount));
    m_edPause->setText(FromCp936(f.pauseAlarm));
    m_edFinish->setText(FromCp936(f.finishAlarm));
    m_edFault->setText(FromCp936(f.faultAlarm));
    // The table holds pointers to members, so one loop can read every colour from the settings
    // object.
    for (size_t i = 0; i < m_colours.size(); ++i) m_colours[i] = m_system.*(SystemColours()[i].field);
    RepaintSwatches();

    // Filling the combo changes its index. With signals on, a second opening would run
    // OnVoiceChanged and switch the voice without the user choosing one.
    m_cbVoice->blockSignals(true);
    m_cbVoice->clear();
    m_nVoice = m_nVoiceInitial = -1;
    if (m_voice) {
        const QStringList names = m_voice->VoiceNames();
        // Remembered because the voice in use need not be one that the saved name can be matched
        // to; reject falls back on it.
        m_strVoiceAtOpen = m_voice->CurrentVoiceName();
        m_cbVoice->addItems(names);
        // indexOf gives -1 when the saved voice is not installed, and the combo then shows no
        // selection.
        m_nVoice = m_nVoiceInitial = static_cast<int>(names.indexOf(FromCp936(m_system.m_strVoice)));
    }
    m_cbVoice->setCurrentIndex(m_nVoice);
    m_cbVoice->blockSignals(false);
    // Connected only after the list is filled. UniqueConnection keeps a repeated OnInitDialog from
    // adding a second connection, which would call the slot twice for each change.
    connect(m_cbVoice, &QComboBox::currentIndexChanged, this, &CSysParamDlg::OnVoiceChanged, Qt::UniqueConnection);
    m_cbVoice->setEnabled(m_voice != nullptr);
    // A speech hook is enough to allow the test, even without a voice object.
    m_btnTest->setEnabled(m_voice != nullptr || m_speakHook != nullptr);
    EnableAlarms();
}

// The alarm texts are only greyed, not cleared, so switching alarms off and on again keeps them,
// and accept reads them either way.
void CSysParamDlg::EnableAlarms() {
    const bool on = m_chkAlarm->isChecked();
    for (QLabel* l : m_alarmLabels) l->setEnabled(on);
    for (QLineEdit* e : {m_edAlarmCount, m_edPause, m_edFinish, m_edFault}) e->setEnabled(on);
}

void CSysParamDlg::RepaintSwatches() {
    // Both colours of the swatch get the same value, so it shows one plain area.
    for (size_t i = 0; i < m_swatches.size(); ++i) m_swatches[i]->SetColors(m_colours[i], m_colours[i]);
}

// Changes one entry of the working copy; the settings follow with ApplyColours.
void CSysParamDlg::OnSwatchClicked(size_t i) {
    std::optional<COLORREF> chosen;
    if (m_pickColourHook) {
        chosen = m_pickColourHook(m_colours[i]);
    } else {
        const QColor c = QColorDialog::getColor(ColorFromRef(m_colours[i]), this);
        // A cancelled colour dialog returns an invalid colour. chosen then stays empty and the old
        // colour is kept.
        if (c.isValid()) chosen = RefOf(c);
    }
    if (!chosen) return;
    m_colours[i] = *chosen;
    RepaintSwatches();
}

// Copies the changed colours into the settings and reports each of them. What the apply button has
// written stays in force even if the dialog is cancelled afterwards.
void CSysParamDlg::ApplyColours() {
    for (size_t i = 0; i < m_colours.size(); ++i) {
        const SystemColour& c = SystemColours()[i];
        // Skipping equal values means that pressing OK right after the apply button does not
        // report the same colours again.
        if (m_system.*c.field == m_colours[i]) continue;
        // Stored before the callback runs, so a listener that reads the settings already finds the
        // new colour.
        m_system.*c.field = m_colours[i];
        if (m_onColourApplied) m_onColourApplied(c.id, m_colours[i]);
    }
}

// Switches the voice as soon as it is picked, so that the test button speaks with it.
void CSysParamDlg::OnVoiceChanged(int index) {
    if (!m_voice || index < 0 || index == m_nVoice) return;
    m_voice->SpeakAsync(QString(), true);
    // m_nVoice moves only when the switch succeeded. It therefore names the voice really in use,
    // which reject compares with the one at opening.
    if (m_voice->SelectVoice(m_cbVoice->itemText(index))) m_nVoice = index;
}

// Collects the form and closes the dialog only if ApplySystemSettingsForm reports no error;
// otherwise the dialog stays open with the input intact.
void CSysParamDlg::accept() {
    SystemSettingsForm f;
    f.suffix3B = S(m_ed3B->text());
    f.suffix4B = S(m_ed4B->text());
    f.suffixIso = S(m_edIso->text());
    f.importFolder = ToCp936(m_edImport->text());
    f.saveFolder = ToCp936(m_edSave->text());
    f.logFolder = ToCp936(m_edLog->text());
    f.deviceLogSubfolder = m_chkSubfolder->isChecked();
    f.autoCapture = m_chkCapture->isChecked();
    f.systemLog = m_chkSysLog->isChecked();
    f.ftpEnabled = m_chkFtp->isChecked();
    f.ftpPort = S(m_edPort->text());
    f.ftpTimeout = S(m_edTimeout->text());
    f.arcRadius = S(m_edRadius->text());
    f.segmentLength = S(m_edSegment->text());
    f.joinGap = S(m_edGap->text());
    f.cornerAngle = S(m_edAngle->text());
    f.noDrawingColours = m_chkNoColours->isChecked();
    f.alarmEnabled = m_chkAlarm->isChecked();
    f.alarmCount = S(m_edAlarmCount->text());
    f.pauseAlarm = ToCp936(m_edPause->text());
    f.finishAlarm = ToCp936(m_edFinish->text());
    f.faultAlarm = ToCp936(m_edFault->text());
    // Without a voice object the combo was never filled, so its text is not taken over and f.voice
    // keeps its default.
    if (m_voice) f.voice = ToCp936(m_cbVoice->currentText());
    if (const auto err = ApplySystemSettingsForm(m_system, f)) {
        Message(Q(err->message), QStringLiteral("提示"));
        // Pointers to members let this static table serve any dialog object. The names must match
        // those that ApplySystemSettingsForm reports; an error in a field not listed here still
        // shows its message but moves no focus.
        static const std::pair<const char*, QLineEdit* CSysParamDlg::*> fields[] = {
            {"ftpPort", &CSysParamDlg::m_edPort},         {"ftpTimeout", &CSysParamDlg::m_edTimeout},
            {"arcRadius", &CSysParamDlg::m_edRadius},     {"segmentLength", &CSysParamDlg::m_edSegment},
            {"alarmCount", &CSysParamDlg::m_edAlarmCount}, {"joinGap", &CSysParamDlg::m_edGap},
            {"cornerAngle", &CSysParamDlg::m_edAngle}};
        for (const auto& [name, member] : fields)
            if (err->field == name) {
                (this->*member)->setFocus();
                (this->*member)->selectAll();
            }
        return;
    }
    // Comes after the check, so a rejected form leaves the colours in the settings untouched as
    // well.
    ApplyColours();
    QDialog::accept();
}

// Undoes the voice change, the one choice that took effect outside the form while it was being
// tried out.
void CSysParamDlg::reject() {
    if (m_voice && m_nVoice != m_nVoiceInitial) {
        m_voice->SpeakAsync(QString(), true);
        // If the saved voice was not in the list, the initial index is -1 and the name noted at
        // opening is used. Opening with -1 and picking entry 2, for example, goes back to
        // m_strVoiceAtOpen.
        m_voice->SelectVoice(m_nVoiceInitial >= 0 ? m_cbVoice->itemText(m_nVoiceInitial) : m_strVoiceAtOpen);
        m_nVoice = m_nVoiceInitial;
    }
    QDialog::reject();
}

// A set hook receives the text and title instead of a modal box, so a caller can run the dialog
// without anyone there to close the box.
void CSysParamDlg::Message(const QString& text, const QString& title) {
    if (m_messageHook)
        m_messageHook(text, title);
    else
        QMessageBox::information(this, title, text);
}

}  // namespace sparvik
