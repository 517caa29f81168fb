/*
 * Shows the window in which the user picks the CAD hosts, and carries the choice to the model.
 * InitInstance reads the quiet mark from the arguments, builds the dialog, calls OnInitDialog and
 * only then runs it. OnInitDialog detects the hosts and copies the model's ticks into the boxes;
 * accept copies them back and applies them before the window closes. Closing it by Escape applies
 * nothing. The quiet form has another frame, size, place and button text, but it too waits for the
 * user.
 */
#include "installer/ui/brisgate_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "installer/cad_hosts.h"
#include "installer/command_line.h"

namespace sparvik::brisgate {

namespace {

// The groups as they stand, each box list in reading order by columns.
struct Group {
    // UTF-8, like the box captions.
    const char* title;
    // May exceed the number of filled columns: the empty ones still take their share of the width,
    // so boxes line up from group to group.
    int columns;
    std::vector<std::vector<int>> boxesByColumn;
};

// Together the groups must hold every id of kBoxOrder, 36 here, since DoDataExchange looks each
// one up and throws on a missing id.
const Group kGroups[] = {
    {"AutoCAD", 3,
     {{1000, 1001, 1002, 1003, 1004, 1005, 1006},
      {1007, 1008, 1009, 1012, 1013, 1014, 1016},
      {1020, 1022, 1025, 1029, 1030, 1032}}},
    {"中望CAD机械版", 3, {{1035}, {1036}}},
    {"CAXA电子图板", 3, {{1017, 1010, 1011, 1015}, {1021, 1023, 1024, 1028}, {1031, 1033}}},
    {"CAXA线切割版本", 3, {{1018}, {1019}, {1026}}},
    {"CAXA 3D实体设计", 3, {{1027}}},
};

// The program's icon: a wire between two guides over a blank.
QIcon AppIcon() {
    QIcon icon;
    // Shapes are given as fractions of the size, so both pixmaps show the same picture.
    for (const int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1F, 0x4E, 0x8C));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        p.setBrush(QColor(0xC8, 0xC8, 0xC8));
        p.drawRect(QRectF(size * 0.15, size * 0.62, size * 0.7, size * 0.2));
        p.setPen(QPen(QColor(0xFF, 0xD0, 0x40), size / 10.0));
        p.drawLine(QPointF(size * 0.5, size * 0.1), QPointF(size * 0.5, size * 0.9));
        icon.addPixmap(pm);
    }
    return icon;
}

// Dialog units of the dialog's font in pixels.
QSize DialogUnits(const QFont& font, int x, int y) {
    const QFontMetrics fm(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // font height. With 6 and 12 pixels, 297 by 339 units become 446 by 508: the width is rounded,
    // the height cut off.
    const double baseX = fm.horizontalAdvance(sample) / 52.0;
    const int baseY = fm.height();
    return QSize(static_cast<int>(x * baseX / 4.0 + 0.5), y * baseY / 8);
}

}  // namespace

CBrisgateDlg::CBrisgateDlg(bool quiet, std::filesystem::path sourceDir, QWidget* parent)
    : QDialog(parent), m_quiet(quiet), m_model(std::move(sourceDir)) {
    // Set before anything is measured, because DialogUnits works from this font here and in
    // OnInitDialog.
    setFont(QFont(QStringLiteral("宋体"), 9));
    setWindowTitle(QStringLiteral("AutoCAD以及CAXA嵌入Tolvane器线切割管理"));
    setWindowIcon(AppIcon());

    auto* top = new QVBoxLayout(this);
    for (const Group& g : kGroups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title), this);
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        for (int col = 0; col < g.columns; ++col) grid->setColumnStretch(col, 1);
        for (size_t col = 0; col < g.boxesByColumn.size(); ++col) {
            for (size_t row = 0; row < g.boxesByColumn[col].size(); ++row) {
                const int id = g.boxesByColumn[col][row];
                auto* check = new QCheckBox(QString::fromUtf8(BoxCaption(id)), box);
                // Names such as "box1007" let a box be found by its id through Qt's object lookup.
                check->setObjectName(QStringLiteral("box%1").arg(id));
                grid->addWidget(check, static_cast<int>(row), static_cast<int>(col));
                // The map only refers to the box; its group box owns and deletes it.
                m_boxes[id] = check;
            }
        }
        top->addWidget(box);
    }
    // Spare height collects here, between the groups and the note.
    top->addStretch(1);
    // One sentence over two labels: the first breaks off in the middle of a word that the second
    // completes.
    top->addWidget(new QLabel(QStringLiteral("请选择需要嵌入Tolvane线切割的CAD或CAXA版本，并关闭相应的软件，未"), this));
    top->addWidget(new QLabel(QStringLiteral("选择的CAD或CAXA项将删除Tolvane线切割嵌入集成。"), this));
    m_button = new QPushButton(QStringLiteral("下一步"), this);
    m_button->setDefault(true);
    m_button->setMinimumWidth(DialogUnits(font(), 50, 14).width());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_button);
    buttons->addStretch(1);
    top->addLayout(buttons);
    // accept is virtual, so the click ends up in CBrisgateDlg::accept, which applies the choice.
    connect(m_button, &QPushButton::clicked, this, &QDialog::accept);

    // A Qt window has no system menu of its own; the about item lives in
    // the dialog's context menu.
    m_about = new QAction(QStringLiteral("关于 Brisgate(&A)..."), this);
    connect(m_about, &QAction::triggered, this, &CBrisgateDlg::OnAbout);
    // ActionsContextMenu builds the menu from the widget's own actions, so the item has to be
    // added here.
    addAction(m_about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Must run before the window is shown: changing window flags hides a visible window, and the boxes
// have no ticks or enabled state until the hosts are detected.
void CBrisgateDlg::OnInitDialog() {
    const QSize spec = DialogUnits(font(), 297, 339);
    const QSize hint = sizeHint();
    // Room for the quiet start's 15 pixels less without cutting a line.
    QSize size(std::max(spec.width(), hint.width()), std::max(spec.height(), hint.height() + 15));
    const QRect screen = (this->screen() ? this->screen() : QApplication::primaryScreen())->availableGeometry();
    if (m_quiet) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);  // no caption, no close box
        // If the contents need 500 pixels and the units give 508, size is 515 high; less 15, the
        // contents still fit exactly.
        size.setHeight(size.height() - 15);
        setFixedSize(size);
        move(screen.topLeft());
    } else {
        // The quiet form keeps the text given in the constructor.
        m_button->setText(QStringLiteral("确  认"));
        setFixedSize(size);
        move(screen.center() - QPoint(size.width() / 2, size.height() / 2));
    }

    // Detection has to come first, as it fills both what BoxFound answers and the ticks that are
    // copied to the boxes. A host that was not found gets a disabled box.
    m_model.DetectAll();
    for (const auto& [id, box] : m_boxes) box->setEnabled(m_model.BoxFound(id));
    DoDataExchange(false);
}

// Place i links kBoxOrder and m_checks, and one loop serves both directions so that they cannot
// drift apart.
void CBrisgateDlg::DoDataExchange(bool save) {
    for (int i = 0; i < kBoxCount; ++i) {
        QCheckBox* box = m_boxes.at(kBoxOrder[static_cast<size_t>(i)]);
        int& tick = m_model.m_checks[static_cast<size_t>(i)];
        if (save)
            tick = box->isChecked() ? 1 : 0;
        else
            box->setChecked(tick != 0);
    }
}

// Unlike the lookup in DoDataExchange, an unknown id gives a null pointer here.
QCheckBox* CBrisgateDlg::Box(int id) const {
    const auto it = m_boxes.find(id);
    return it == m_boxes.end() ? nullptr : it->second;
}

// The model works on m_checks and not on the boxes, so the ticks must be saved before ApplyChoice
// runs.
void CBrisgateDlg::accept() {
    DoDataExchange(true);
    m_model.ApplyChoice();
    QDialog::accept();
}

void CBrisgateDlg::OnAbout() {
    // Lives on the stack and is gone before its parent; exec blocks until it is closed.
    CAboutDlg about(this);
    about.exec();
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setFont(QFont(QStringLiteral("宋体"), 9));
    setWindowTitle(QStringLiteral("关于 Brisgate"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // 32 is one of the two sizes AppIcon draws, so no scaling is needed.
    icon->setPixmap(AppIcon().pixmap(32, 32));
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("Brisgate 1.0 版"), this), 1);
    top->addLayout(row);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool CBrisgateApp::InitInstance(const QStringList& arguments) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
    m_bQuiet = IsQuietStart(JoinCommandLine(args)) ? 1 : 0;
    // Going through UTF-8 and u8string keeps a folder name with Chinese characters intact whatever
    // the system's narrow encoding is.
    const QByteArray dir = QCoreApplication::applicationDirPath().toUtf8();
    CBrisgateDlg dlg(m_bQuiet != 0, std::filesystem::path(std::u8string(dir.begin(), dir.end())));
    dlg.OnInitDialog();
    dlg.exec();
    // The dialog has already run to its end, and the result is the same whether it was confirmed
    // or closed.
    return false;
}

}  // namespace sparvik::brisgate
