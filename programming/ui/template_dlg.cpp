/*
 * Builds a dialog with five tabs, one per simple shape, and gathers what the user typed into one
 * TemplateValues. Controls are found again by number and type within a page, because the pages
 * reuse numbers such as 1042. The line page also keeps a free text list in step with its length
 * and angle edits, through a line editor that remembers where the cursor stood. OK and Cancel both
 * end in done(), which reads the pages into the values first and, for OK, checks them before it
 * lets the dialog close.
 */
#include "programming/ui/template_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "programming/dialog_numbers.h"
#include "programming/ui/shape_sketch.h"

namespace sparvik {

namespace {
// Wrapping keeps these long sentences from stretching the grid column they sit in.
QLabel* Note(QWidget* parent, const QString& text) {
    auto* l = MakeLabel(parent, 0, text);
    l->setWordWrap(true);
    return l;
}

// The page has to be passed in, since edit 1042 exists on all five tabs and a search of the whole
// dialog would not tell them apart.
double Real(QWidget* page, int id) {
    return LeadingNumber(Named<QLineEdit>(page, id)->text().toStdString());
}

// Clamping comes before the cast because converting a double that does not fit an int is undefined
// in C++. The cast then cuts toward zero: "6.9" gives 6, and 5e12 becomes 1000000000.
int Whole(QWidget* page, int id) {
    return static_cast<int>(std::clamp(Real(page, id), -1e9, 1e9));
}

// Two radios of one page: inner and outer shape, outer checked.
void InnerOuter(QWidget* page, QGridLayout* g, int row, int innerId, int outerId) {
    auto* inner = MakeRadio(page, innerId, U8(u8"内孔"));
    auto* outer = MakeRadio(page, outerId, U8(u8"外形"));
    auto* group = new QButtonGroup(page);
    group->addButton(inner);
    group->addButton(outer);
    // Checking the outer radio clears the inner one through the group. ReadPages tests the outer
    // radio alone and takes unchecked to mean inner, so one of the two has to be checked from the
    // start.
    outer->setChecked(true);
    g->addWidget(inner, row, 0);
    g->addWidget(outer, row, 1);
}
}  // namespace

// The order of the addTab calls is a contract: Page(), ReadPages() and done() address the tabs by
// index, from 0 for lines to 4 for serpentine. A tab put in the middle would shift those numbers
// and the meaning of m_values.tab.
CTemplateDlg::CTemplateDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(U8(u8"切割模版"));
    auto* v = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(IdName(1338));
    m_tabs->addTab(BuildLinePage(), U8(u8"直线"));
    m_tabs->addTab(BuildCirclePage(), U8(u8"圆"));
    m_tabs->addTab(BuildRectPage(), U8(u8"矩形"));
    m_tabs->addTab(BuildPolygonPage(), U8(u8"多边形"));
    m_tabs->addTab(BuildSerpentinePage(), U8(u8"蛇形线"));
    m_tabs->setCurrentIndex(0);
    v->addWidget(m_tabs);
    auto* kind = new QHBoxLayout;
    // Number 1348 is also the lead position combo of the rectangle page, so done() has to ask for
    // a QRadioButton to get this control. 1349 also names a radio on the polygon page, which is
    // why the choice is read from 1348.
    auto* track = MakeRadio(this, 1348, U8(u8"生成轨迹"));
    auto* drawing = MakeRadio(this, 1349, U8(u8"生成图形"));
    auto* group = new QButtonGroup(this);
    group->addButton(track);
    group->addButton(drawing);
    track->setChecked(true);
    kind->addWidget(track);
    kind->addWidget(drawing);
    kind->addWidget(MakeLabel(this, 0, U8(u8"注：生成轨迹线都不含补偿")));
    kind->addStretch(1);
    v->addLayout(kind);
    auto* box = new QDialogButtonBox(this);
    box->addButton(U8(u8"确定"), QDialogButtonBox::AcceptRole)->setObjectName(IdName(1));
    box->addButton(U8(u8"取消"), QDialogButtonBox::RejectRole)->setObjectName(IdName(2));
    // Both signals lead through QDialog::accept or reject to the virtual done(), so the checks
    // there need no button handler of their own.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(box);
    // Keeps Values().tab current while the dialog is open. It is connected after setCurrentIndex,
    // and ReadPages takes the index again on closing.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { m_values.tab = i; });
}

// Gives a null pointer for an index outside the tabs, as QTabWidget::widget does.
QWidget* CTemplateDlg::Page(int tab) const { return m_tabs->widget(tab); }

// The page is made without a parent; addTab in the constructor hands it to the tab widget, which
// then owns it. The same holds for the other four pages.
QWidget* CTemplateDlg::BuildLinePage() {
    auto* page = new QWidget;
    page->setObjectName(IdName(314));
    auto* g = new QGridLayout(page);
    g->addWidget(MakeLabel(page, 0, U8(u8"长度(mm)")), 0, 0);
    g->addWidget(MakeEdit(page, 1042), 0, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"角度")), 1, 0);
    g->addWidget(MakeEdit(page, 1043), 1, 1);
    auto* buttons = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        auto* b = MakeButton(page, 1340 + i, QString::fromLatin1(kLineAngleButtons[i]));
        b->setMinimumWidth(44);
        // Lays the eight buttons out in two rows of four: i = 5 goes to row 1, column 1.
        buttons->addWidget(b, i / 4, i % 4);
        // Setting the angle text fires textChanged, so a click on a preset rewrites the line list
        // just as typing the angle does.
        connect(b, &QPushButton::clicked, this,
                [page, i] { Named<QLineEdit>(page, 1043)->setText(QString::fromLatin1(kLineAngleButtons[i])); });
    }
    g->addLayout(buttons, 2, 0, 1, 2);
    g->addWidget(MakeLabel(page, 0, U8(u8"手  写  参  数")), 0, 2);
    m_lines = new QPlainTextEdit(page);
    m_lines->setObjectName(IdName(1044));
    // Lets eventFilter see the focus changes of the list, which tell it the line the user was on.
    m_lines->installEventFilter(this);
    g->addWidget(m_lines, 1, 2, 3, 1);
    g->addWidget(Note(page, U8(u8"手写参数，每行代表一条线，两种参数表达方法，中间是空格的表示长度和角度，中间用逗号间隔的代表X和Y的距离，例如：10 45代表长度10角度45，而-10,20代表X走负的10，Y走正的20。")),
                 4, 0, 1, 3);
    g->setColumnStretch(2, 1);
    // The slot finds this page through m_tabs, where it does not exist until addTab has run.
    // Connecting after the edits are built, and leaving their text alone until then, keeps the
    // slot from running too early.
    for (int id : {1042, 1043})
        connect(Named<QLineEdit>(page, id), &QLineEdit::textChanged, this, &CTemplateDlg::OnLengthOrAngleChanged);
    return page;
}

QWidget* CTemplateDlg::BuildCirclePage() {
    auto* page = new QWidget;
    page->setObjectName(IdName(315));
    auto* g = new QGridLayout(page);
    g->addWidget(MakeLabel(page, 0, U8(u8"圆直径D")), 0, 0);
    g->addWidget(MakeEdit(page, 1042, QStringLiteral("8.21")), 0, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"引线长度")), 1, 0);
    g->addWidget(MakeEdit(page, 1043, QStringLiteral("2")), 1, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"切入点角度A")), 2, 0);
    // On this page 1044 is a line edit for the angle, while on the line page the same number is
    // the multi-line list.
    g->addWidget(MakeEdit(page, 1044, QStringLiteral("180")), 2, 1);
    auto* angles = new QHBoxLayout;
    // The buttons are listed in display order, which is not the order of their numbers. The lambda
    // copies the text pointer, which stays valid after this array is gone because it points to a
    // string literal.
    const std::pair<int, const char*> buttons[] = {{1343, "0"}, {1341, "90"}, {1344, "180"}, {1342, "270"}};
    for (auto [id, text] : buttons) {
        auto* b = MakeButton(page, id, QString::fromLatin1(text));
        angles->addWidget(b);
        connect(b, &QPushButton::clicked, this,
                [page, text] { Named<QLineEdit>(page, 1044)->setText(QString::fromLatin1(text)); });
    }
    g->addLayout(angles, 3, 0, 1, 2);
    InnerOuter(page, g, 4, 1345, 1346);
    g->setRowStretch(5, 1);
    g->addWidget(new CShapeSketch(CShapeSketch::Circle, 311, page), 0, 2, 6, 1);
    return page;
}

QWidget* CTemplateDlg::BuildRectPage() {
    auto* page = new QWidget;
    page->setObjectName(IdName(316));
    auto* g = new QGridLayout(page);
    g->addWidget(MakeLabel(page, 0, U8(u8"宽度B")), 0, 0);
    g->addWidget(MakeEdit(page, 1042, QStringLiteral("10.21")), 0, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"高度H")), 1, 0);
    g->addWidget(MakeEdit(page, 1043, QStringLiteral("10.21")), 1, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"引线长")), 2, 0);
    g->addWidget(MakeEdit(page, 1044, QStringLiteral("2")), 2, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"引线位置")), 3, 0);
    // The combo shows 1 to 12, but ReadPages stores its zero-based index, so position 5 arrives in
    // rectLeadPos as 4.
    QStringList positions;
    for (int i = 1; i <= 12; ++i) positions << QString::number(i);
    g->addWidget(MakeCombo(page, 1348, positions), 3, 1);
    InnerOuter(page, g, 4, 1346, 1347);
    g->addWidget(Note(page, U8(u8"注意：内孔引线只能选择2、5、8、11")), 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    g->addWidget(new CShapeSketch(CShapeSketch::Rectangle, 312, page), 0, 2, 7, 1);
    return page;
}

QWidget* CTemplateDlg::BuildPolygonPage() {
    auto* page = new QWidget;
    page->setObjectName(IdName(317));
    auto* g = new QGridLayout(page);
    g->addWidget(MakeLabel(page, 0, U8(u8"几边形")), 0, 0);
    g->addWidget(MakeEdit(page, 1042, QStringLiteral("6")), 0, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"内切圆直径")), 1, 0);
    g->addWidget(MakeEdit(page, 1043, QStringLiteral("8.21")), 1, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"引线长")), 2, 0);
    g->addWidget(MakeEdit(page, 1044, QStringLiteral("2")), 2, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"引线切入点")), 3, 0);
    auto* lead = MakeCombo(page, 1351, {"1", "2", "3"});
    // Index 1 preselects the entry "2".
    lead->setCurrentIndex(1);
    g->addWidget(lead, 3, 1);
    g->addWidget(MakeLabel(page, 0, U8(u8"旋转角度")), 4, 0);
    // ReadPages stores the index of the entry and not the degrees: 270 degrees is kept as 3.
    // Reordering the entries would change what the stored number means.
    g->addWidget(MakeCombo(page, 1352, {U8(u8"0度"), U8(u8"90度"), U8(u8"180度"), U8(u8"270度")}), 4, 1);
    InnerOuter(page, g, 5, 1349, 1350);
    g->addWidget(Note(page, U8(u8"注：几边形允许输入3-20")), 6, 0, 1, 2);
    g->setRowStretch(7, 1);
    g->addWidget(new CShapeSketch(CShapeSketch::Polygon, 313, page), 0, 2, 8, 1);
    return page;
}

QWidget* CTemplateDlg::BuildSerpentinePage() {
    auto* page = new QWidget;
    page->setObjectName(IdName(305));
    auto* g = new QGridLayout(page);
    g->addWidget(MakeLabel(page, 0, QStringLiteral("A")), 0, 0);
    // A, B and N open without a preset, unlike the edits of the circle, rectangle and polygon
    // pages.
    g->addWidget(MakeEdit(page, 1042), 0, 1);
    g->addWidget(MakeLabel(page, 0, QStringLiteral("B")), 1, 0);
    g->addWidget(MakeEdit(page, 1043), 1, 1);
    g->addWidget(MakeLabel(page, 0, QStringLiteral("N")), 2, 0);
    g->addWidget(MakeEdit(page, 1044), 2, 1);
    g->addWidget(MakeCheck(page, 1339, U8(u8"A值走Y方向")), 3, 0, 1, 2);
    g->addWidget(Note(page, U8(u8"A、B值可正可负")), 4, 0, 1, 2);
    g->setRowStretch(5, 1);
    g->addWidget(new CShapeSketch(CShapeSketch::Serpentine, 309, page), 0, 2, 6, 1);
    return page;
}

// Remembers the cursor's zero-based line when the list gains or loses focus, so that later typing
// in the length or angle edit can be applied to that line. The event is passed on, since
// swallowing it would break the normal focus handling of the edit.
bool CTemplateDlg::eventFilter(QObject* o, QEvent* e) {
    if (o == m_lines && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        m_lineEditor.RememberLine(m_lines->textCursor().blockNumber());
    return QDialog::eventFilter(o, e);
}

void CTemplateDlg::OnLengthOrAngleChanged() {
    QWidget* page = Page(0);
    const std::string length = ToModel(Named<QLineEdit>(page, 1042)->text());
    const std::string angle = ToModel(Named<QLineEdit>(page, 1043)->text());
    const std::string text = ToModel(m_lines->toPlainText());
    const std::string out = m_lineEditor.Rewrite(text, length, angle, "\n");
    // Setting the text moves the cursor to the start and clears the undo history, so it is done
    // just when the text really differs. The lost cursor is also why the line number is kept in
    // m_lineEditor.
    if (out != text) m_lines->setPlainText(FromModel(out));
}

// Reads all five pages whichever tab is showing, so values typed on the other tabs survive the
// closing too. Edits are parsed leniently here; refusing bad input is left to done().
void CTemplateDlg::ReadPages() {
    TemplateValues& v = m_values;
    v.tab = m_tabs->currentIndex();
    QWidget* line = Page(0);
    v.lineLength = ToModel(Named<QLineEdit>(line, 1042)->text());
    v.lineAngle = ToModel(Named<QLineEdit>(line, 1043)->text());
    v.lineList = LineListEditor::FinalLines(ToModel(m_lines->toPlainText()));
    QWidget* circle = Page(1);
    v.circleDia = Real(circle, 1042);
    v.circleLead = Real(circle, 1043);
    v.circleAngle = Real(circle, 1044);
    v.circleOuter = Named<QRadioButton>(circle, 1346)->isChecked() ? 1 : 0;
    QWidget* rect = Page(2);
    v.rectWidth = Real(rect, 1042);
    v.rectHeight = Real(rect, 1043);
    v.rectLead = Real(rect, 1044);
    v.rectLeadPos = Named<QComboBox>(rect, 1348)->currentIndex();
    v.rectOuter = Named<QRadioButton>(rect, 1347)->isChecked() ? 1 : 0;
    QWidget* poly = Page(3);
    // The side count is cut to a whole number first and then limited, so a count out of range is
    // adjusted here rather than refused.
    v.polySides = ClampPolygonSides(Whole(poly, 1042));
    v.polyDia = Real(poly, 1043);
    v.polyLead = Real(poly, 1044);
    v.polyLeadPoint = Named<QComboBox>(poly, 1351)->currentIndex();
    v.polyRotation = Named<QComboBox>(poly, 1352)->currentIndex();
    v.polyOuter = Named<QRadioButton>(poly, 1350)->isChecked() ? 1 : 0;
    QWidget* serp = Page(4);
    v.serpA = Real(serp, 1042);
    v.serpB = Real(serp, 1043);
    v.serpN = Whole(serp, 1044);
    v.serpAlongY = Named<QCheckBox>(serp, 1339)->isChecked() ? 1 : 0;
}

// Runs for OK, Cancel and Escape alike. A return before the base call leaves the dialog open, with
// m_values already overwritten; the next attempt reads the pages afresh.
void CTemplateDlg::done(int r) {
    ReadPages();
    if (r == QDialog::Accepted) {
        // Read for OK alone; after Cancel the flag keeps the value it had.
        m_values.generateTrack = Named<QRadioButton>(this, 1348)->isChecked() ? 1 : 0;
        const std::string refusal = CheckTemplateCounts(m_values);
        if (!refusal.empty()) {
            ShowMessage(m_messageHook, this, FromModel(refusal), windowTitle(), false);
            // N is the count on the serpentine page; for a refusal on another tab the focus goes
            // to the line list.
            if (m_values.tab == 4) Named<QLineEdit>(Page(4), 1044)->setFocus();
            else m_lines->setFocus();
            return;
        }
        const TemplateRefusal bad = CheckTemplateNumbers(m_values);
        if (!bad.message.empty()) {
            ShowMessage(m_messageHook, this, QString::fromStdString(bad.message), windowTitle(), false);
            // bad.edit is a control number on the current page. The line tab is handled apart
            // because its input is the multi-line list, which a lookup for a QLineEdit would not
            // find.
            if (m_values.tab == 0) m_lines->setFocus();
            else Named<QLineEdit>(Page(m_values.tab), bad.edit)->setFocus();
            return;
        }
    }
    QDialog::done(r);
}

}  // namespace sparvik
