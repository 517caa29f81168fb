/*
 * Edits the settings of one device on a private copy, m_device, which SelectDevice takes from the
 * system and OnInitDialog spreads over the controls. Each settings page is a table of Field
 * records that say how a value is shown, checked, stored and preset, so DeviceFieldPage handles
 * different pages with the same code. The transfer mode decides which page stands in the stack,
 * and UpdatePageSet brings the controls in line after a change of mode. On OK the pages of the
 * chosen mode are all validated before the first one is applied to the copy. The real device is
 * touched directly in two places: accept may reopen its log, and OnAddressReply gives it the new
 * address and empties its queues.
 */
#include "config/ui/device_param_dlg.h"

#include <algorithm>
#include <utility>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>
#include <charconv>
#include <thread>
#include <fstream>
#include <iterator>
#include <map>

#include "config/com_port_map.h"
#include "config/system_info.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "widgets/fit_to_screen.h"

namespace sparvik {

namespace {

// The dialog that OnInitDialog registered last, or null. It is a plain pointer without ownership
// and is cleared by the destructor, so it stays set after the dialog closes for as long as the
// object lives.
CDeviceParamDlg* g_pDeviceParamDlg = nullptr;

// For the literals in this source, which are UTF-8. Strings held in a device are CP936 and go
// through FromCp936 and ToCp936 instead; mixing the two garbles the Chinese text.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Controls are found by their resource id, "id1015".
QString Id(int id) { return QStringLiteral("id%1").arg(id); }

// The position in this list is what m_nBaudIndex stores: 9600 is 6, 115200 is 12. Inserting or
// reordering entries would change the meaning of saved devices and of the preset files, which
// count the same list from 1.
const char* const kBaudRates[] = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
// Mode 2 offers the first ten rates, index 0 to 9, so its list ends at 38400. Mode 7 gets the
// remaining five added in UpdatePageSet.
constexpr int kBaudsOfMode2 = 10;

// Selects the widget built by the page and the way Value and SetValue read and write it. Text,
// Int, Real, Folder and Password all end in a QLineEdit; Int and Real differ from Text only in the
// range test of Acceptable.
enum class Kind { Text, Int, Real, Check, Combo, Radio, Folder, MultiText, Password, HostCombo };

// One control of a page: how it shows the copy, how it is checked, how it
// writes the copy back, and which preset key fills it.
struct Field {
    // The rest is set by name where a field needs it.
    Field(int id_, const char* label_, Kind kind_, std::function<QString(const CDeviceInfo&)> show_,
          std::function<void(CDeviceInfo&, const QString&)> store_)
        : id(id_), label(label_), kind(kind_), show(std::move(show_)), store(std::move(store_)) {}
    // Has to be unique within its page, though other pages may use the same number for something
    // else. Radio and Folder also occupy id + 1, for the second button and the browse button, so a
    // table must leave that number free.
    int id;
    const char* label;
    Kind kind;
    // Gives the value as the text SetValue expects: "1" or "0" for checks and radios, the decimal
    // index for combos, plain text for the rest.
    std::function<QString(const CDeviceInfo&)> show;
    // Takes the text that Value read from the control. Apply calls it only after Acceptable
    // agreed, which is why the number fields may dereference ParseInt and ParseReal without a
    // test.
    std::function<void(CDeviceInfo&, const QString&)> store;
    // Both ends are included. They count for Int and Real alone, and they limit the shown value,
    // not the stored one, where the two differ.
    int lo = 0, hi = 255;
    QStringList items;
    // Key of this field in the model preset file. Null means that choosing a model leaves the
    // control as it is.
    const char* preset = nullptr;
    // Lets ApplyPreset cut a preset number to its low byte. IntField sets it; the sync pulse
    // fields do not and take the whole number.
    bool presetLowByte = false;
    std::vector<int> clears;   // a check that empties and disables these ids
    std::vector<int> enables;  // a check that enables these ids
    // A text that must read as a number: the refusal, or nothing.
    std::function<std::optional<QString>(const QString&)> check;
};

// Reads a whole number or nothing: blanks around it are dropped, but all remaining characters must
// belong to the number. "+5" gives 5, while "5a", an empty text and a number too big for long long
// give nullopt.
std::optional<long long> ParseInt(const QString& text) {
    const QByteArray b = text.trimmed().toLatin1();
    const char* p = b.constData();
    const char* end = p + b.size();
    // std::from_chars takes a minus sign but refuses a plus, so the plus is skipped by hand.
    if (p != end && *p == '+') ++p;
    long long v = 0;
    auto [q, ec] = std::from_chars(p, end, v);
    // q stops at the first character that was not used; unless it reached the end, there was
    // something after the number. p == end covers the empty text and a lone "+".
    if (p == end || ec != std::errc() || q != end) return std::nullopt;
    return v;
}

// Same rules as ParseInt, for reals. std::from_chars ignores the locale, so the decimal sign is
// the point on every computer, and an exponent as in "1e2" is read too.
std::optional<double> ParseReal(const QString& text) {
    const QByteArray b = text.trimmed().toLatin1();
    const char* p = b.constData();
    const char* end = p + b.size();
    if (p != end && *p == '+') ++p;
    double v = 0;
    auto [q, ec] = std::from_chars(p, end, v);
    if (p == end || ec != std::errc() || q != end) return std::nullopt;
    return v;
}

QString Num(long long v) { return QString::number(v); }
// Six significant digits hide the noise of the float to double conversion: 0.1f is
// 0.100000001490116 as a double and shows as 0.1. Values that need an exponent in this form still
// read back through ParseReal.
QString Real(float v) { return QString::number(static_cast<double>(v), 'g', 6); }

// Builds a number field for a member of any integer type. The range must fit T, because store
// casts without a further test: a uint8_t member needs hi of at most 255, or a larger entry would
// be cut silently.
template <class T>
Field IntField(int id, const char* label, T CDeviceInfo::*m, int lo, int hi, const char* preset = nullptr) {
    Field f{id, label, Kind::Int, [m](const CDeviceInfo& d) { return Num(d.*m); },
            [m](CDeviceInfo& d, const QString& t) { d.*m = static_cast<T>(*ParseInt(t)); }};
    f.lo = lo;
    f.hi = hi;
    f.preset = preset;
    // Together with lo == 0 this makes ApplyPreset mask the preset number, so 300 in the preset
    // file arrives as 300 & 0xFF = 44.
    f.presetLowByte = true;
    return f;
}

// Any value other than zero shows as checked, and a checked box stores exactly 1. A member that
// held 2 therefore becomes 1 after OK.
template <class T>
Field CheckField(int id, const char* label, T CDeviceInfo::*m, const char* preset = nullptr) {
    Field f{id, label, Kind::Check, [m](const CDeviceInfo& d) { return QString(d.*m ? "1" : "0"); },
            [m](CDeviceInfo& d, const QString& t) { d.*m = static_cast<T>(t == "1" ? 1 : 0); }};
    f.preset = preset;
    return f;
}

// Text passes Acceptable whatever it holds, so store runs for an empty edit too and empties the
// member. With normalize the CP936 bytes go through NormalizeEscapes before they are kept; the
// trigger and leader fields use that, names and folders do not.
Field TextField(int id, const char* label, std::string CDeviceInfo::*m, bool normalize, const char* preset = nullptr) {
    Field f{id, label, Kind::Text, [m](const CDeviceInfo& d) { return FromCp936(d.*m); },
            [m, normalize](CDeviceInfo& d, const QString& t) {
                d.*m = normalize ? NormalizeEscapes(ToCp936(t)) : ToCp936(t);
            }};
    f.preset = preset;
    return f;
}

// One byte edited as text, printable or in escaped form. With zeroEmpty a stored 0 shows as an
// empty edit instead of its escape, which the echo character uses; the other character fields show
// their 0 like any other byte.
Field CharField(int id, const char* label, uint8_t CDeviceInfo::*m, bool zeroEmpty, const char* preset) {
    Field f{id, label, Kind::Text,
            [m, zeroEmpty](const CDeviceInfo& d) {
                return zeroEmpty && d.*m == 0 ? QString() : FromCp936(FormatEscapedChar(static_cast<char>(d.*m)));
            },
            [m](CDeviceInfo& d, const QString& t) { d.*m = ParseEscapedChar(ToCp936(t)); }};
    f.preset = preset;
    return f;
}

// The member holds the index of the chosen item, so the order of items is part of the stored
// format and new entries belong at the end.
template <class T>
Field ComboField(int id, const char* label, T CDeviceInfo::*m, QStringList items, const char* preset) {
    Field f{id, label, Kind::Combo, [m](const CDeviceInfo& d) { return Num(d.*m); },
            [m](CDeviceInfo& d, const QString& t) {
                // A combo without a selection reads as -1. Then the member keeps its value, so a
                // device whose stored index has no entry in the list is not altered by OK.
                if (t.toInt() >= 0) d.*m = static_cast<T>(t.toInt());
            }};
    f.items = std::move(items);
    f.preset = preset;
    return f;
}

}  // namespace

// One settings page: its controls by id, filled from the copy and written
// back to it.
class DeviceFieldPage : public QWidget {
public:
    // Lays the fields out in table order and names every control after its id. A field takes two
    // grid columns, one for the label and one for the control, or both for checks and radios. The
    // page keeps the table, as the later filling, checking and storing walk through it in the same
    // order.
    DeviceFieldPage(const char* name, std::vector<Field> fields, int columns = 2, const char* note = nullptr)
        : m_fields(std::move(fields)) {
        setObjectName(QString::fromLatin1(name));
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(6, 6, 6, 6);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(4);
        int row = 0, col = 0;
        // Counts grid columns, not fields: with columns = 2 the row ends when col reaches 4, after
        // two fields.
        auto next = [&](int span) {
            col += span;
            if (col >= columns * 2) {
                col = 0;
                ++row;
            }
        };
        for (const Field& f : m_fields) {
            const QString id = Id(f.id);
            // The note goes above the field with the key "P206:", the first of the character
            // fields, on a row of its own. string_view compares the characters; comparing the two
            // pointers would depend on how the literals are placed in memory.
            if (note && f.preset && std::string_view(f.preset) == "P206:") {
                // The character fields of the port page share one note.
                if (col != 0) ++row, col = 0;
                auto* n = new QLabel(U(note), this);
                n->setWordWrap(true);
                grid->addWidget(n, row++, 0, 1, columns * 2);
            }
            switch (f.kind) {
            case Kind::Check: {
                auto* c = new QCheckBox(U(f.label), this);
                c->setObjectName(id);
                grid->addWidget(c, row, col, 1, 2);
                m_controls[f.id] = c;
                next(2);
                break;
            }
            case Kind::Radio: {
                // Radio buttons exclude each other among the children of one parent. The box of
                // their own keeps this pair apart from radios elsewhere on the page.
                auto* box = new QWidget(this);
                auto* h = new QHBoxLayout(box);
                h->setContentsMargins(0, 0, 0, 0);
                auto* a = new QRadioButton(f.items.value(0), box);
                auto* b = new QRadioButton(f.items.value(1), box);
                a->setObjectName(id);
                b->setObjectName(Id(f.id + 1));
                h->addWidget(a);
                h->addWidget(b);
                grid->addWidget(box, row, col, 1, 2);
                m_controls[f.id] = a;
                m_controls[f.id + 1] = b;
                next(2);
                break;
            }
            case Kind::MultiText: {
                // A multi-line text takes full rows, so a half filled row is closed first;
                // otherwise its label would land on the field to the left.
                if (col != 0) ++row, col = 0;
                grid->addWidget(new QLabel(U(f.label), this), row++, 0, 1, columns * 2);
                auto* e = new QPlainTextEdit(this);
                e->setObjectName(id);
                e->setFixedHeight(70);
                grid->addWidget(e, row++, 0, 1, columns * 2);
                m_controls[f.id] = e;
                break;
            }
            default: {
                auto* l = new QLabel(U(f.label), this);
                // This label gets an id because Follow greys it together with its edit. The page
                // name is tested as well, since 1042 means a different field on other pages.
                if (f.id == 1042 && std::string_view(name) == "195") l->setObjectName(Id(1057));
                // UpdatePageSet finds this label by its name to change its text and its enabled
                // state with the mode.
                if (f.id == 1049 && std::string_view(name) == "282") l->setObjectName(Id(1318));
                grid->addWidget(l, row, col);
                QWidget* w = nullptr;
                if (f.kind == Kind::Combo || f.kind == Kind::HostCombo) {
                    auto* c = new QComboBox(this);
                    c->addItems(f.items);
                    // The host list is a suggestion; an editable combo lets the user type an
                    // address that no interface of this computer has at the moment.
                    c->setEditable(f.kind == Kind::HostCombo);
                    w = c;
                } else if (f.kind == Kind::Folder) {
                    auto* box = new QWidget(this);
                    auto* h = new QHBoxLayout(box);
                    h->setContentsMargins(0, 0, 0, 0);
                    auto* e = new QLineEdit(box);
                    e->setObjectName(id);
                    auto* b = new QPushButton(QStringLiteral(">>"), box);
                    // The browse button has the id after its edit, so a check can name both in its
                    // clears list, such as {1090, 1091}, and disable them as a pair.
                    b->setObjectName(Id(f.id + 1));
                    b->setFixedWidth(32);
                    connect(b, &QPushButton::clicked, this, [this, e] {
                        const QString dir = QFileDialog::getExistingDirectory(this, U("选择文件夹"), e->text());
                        // Cancelling the folder dialog returns an empty string; the test keeps the
                        // folder that was entered before.
                        if (!dir.isEmpty()) e->setText(dir);
                    });
                    h->addWidget(e);
                    h->addWidget(b);
                    m_controls[f.id] = e;
                    m_controls[f.id + 1] = b;
                    grid->addWidget(box, row, col + 1);
                    next(2);
                    break;
                } else {
                    auto* e = new QLineEdit(this);
                    if (f.kind == Kind::Password) e->setEchoMode(QLineEdit::Password);
                    w = e;
                }
                w->setObjectName(id);
                w->setMinimumWidth(110);
                grid->addWidget(w, row, col + 1);
                m_controls[f.id] = w;
                next(2);
                break;
            }
            }
        }
        // The empty row below the last field takes the spare height, so the fields stay together
        // at the top. The serial page moves this stretch when it adds its own row.
        grid->setRowStretch(row + 1, 1);
        for (const Field& f : m_fields) {
            if (f.kind != Kind::Check || (f.clears.empty() && f.enables.empty())) continue;
            auto* c = static_cast<QCheckBox*>(m_controls[f.id]);
            // The handler keeps its own copy of the field and looks the other controls up when it
            // runs. A check may therefore stand in the table before the edits it governs, as 1104
            // stands before 1102.
            connect(c, &QCheckBox::toggled, this, [this, f](bool on) { Follow(f, on, true); });
        }
    }

    // Returns null for an id the page does not have. Get passes that null on and also returns null
    // when the control is of another class, so a caller that uses the result directly must know
    // both id and type.
    QWidget* Control(int id) const {
        auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : it->second;
    }
    template <class T>
    T* Get(int id) const { return qobject_cast<T*>(Control(id)); }

    // Fills every control from the copy.
    void Init(const CDeviceInfo& d) {
        // Values come first and the dependent states second. Checking 1104 during this loop clears
        // edit 1102, but 1102 comes later in the table and is filled again; the second loop then
        // puts it right.
        for (const Field& f : m_fields) SetValue(f, f.show(d));
        // Also needed because toggled is sent only on a change: a check that starts off and is set
        // to off sends nothing, and the edits it should disable would stay enabled.
        for (const Field& f : m_fields)
            if (f.kind == Kind::Check && (!f.clears.empty() || !f.enables.empty()))
                Follow(f, Get<QCheckBox>(f.id)->isChecked(), true);
    }

    // The first field that does not hold an acceptable value gets the
    // message and the focus.
    std::optional<QString> Validate() const {
        // Goes in table order and stops at the first refusal, so the user gets one message at a
        // time. Nothing is stored here, which lets accept test several pages before it applies the
        // first.
        for (const Field& f : m_fields) {
            // A disabled control cannot be corrected by the user, so its content must not block
            // OK. Apply copes with such a value by itself.
            if (!Control(f.id)->isEnabled()) continue;
            if (f.check) {
                if (auto error = f.check(Value(f))) {
                    Control(f.id)->setFocus();
                    return error;
                }
                // A field with its own check is done here; its lo and hi are not looked at.
                continue;
            }
            if (Acceptable(f, Value(f))) continue;
            Control(f.id)->setFocus();
            if (f.kind == Kind::Int) return U("请输入一个介于 %1 和 %2 之间的整数。").arg(f.lo).arg(f.hi);
            return U("请输入一个数字。");
        }
        return std::nullopt;
    }

    // A disabled number that does not read keeps the copy's value.
    void Apply(CDeviceInfo& d) const {
        // Table order matters: the touch interval is worked out from the touch width, so the width
        // must already be in d when the interval is stored.
        for (const Field& f : m_fields) {
            const QString v = Value(f);
            // Tested again because Validate skips disabled controls. Without it an unreadable
            // number in a greyed edit would reach a store function that dereferences an empty
            // optional.
            if (Acceptable(f, v)) f.store(d, v);
        }
        if (m_afterApply) m_afterApply(d);
    }

    // Fills the controls that have a preset key from model i.
    void ApplyPreset(const DeviceModelPresetFile& presets, int i) {
        // Changes controls only; the copy follows when OK applies the page. The caller must have
        // switched to the model's mode before, because that sets the length of the rate list.
        for (const Field& f : m_fields) {
            if (!f.preset) continue;
            const std::string text = presets.Value(i, f.preset);
            const long n = presets.Number(i, f.preset);
            switch (f.kind) {
            case Kind::Check: Get<QCheckBox>(f.id)->setChecked(n != 0); break;
            case Kind::Radio: SetValue(f, n != 0 ? "1" : "0"); break;
            case Kind::Combo: {
                auto* c = Get<QComboBox>(f.id);
                // A rate beyond the list (the short list of mode 2) takes its last entry.
                long index = n - 1;
                // Preset 13 stands for 115200, index 12. In mode 2 the list has ten entries, so it
                // becomes index 9, which is 38400.
                if (f.id == 1027 && index >= c->count()) index = c->count() - 1;
                // The preset file counts combo entries from 1, so 1 selects index 0. A 0 gives -1
                // and clears the selection; for a field made by ComboField, OK then keeps the
                // stored value.
                c->setCurrentIndex(index >= 0 && index < c->count() ? static_cast<int>(index) : -1);
                break;
            }
            case Kind::Int: SetValue(f, Num(f.presetLowByte && f.hi <= 65535 && f.lo == 0 ? (n & 0xFF) : n)); break;
            default: SetValue(f, FromCp936(text)); break;
            }
        }
    }

    // Runs at the end of each Apply, when the fields are already in the copy, for settings that go
    // with the page but have no control on it. Empty on pages that need nothing of the kind.
    std::function<void(CDeviceInfo&)> m_afterApply;

private:
    // Brings the controls that depend on check f to its state. Controls in clears are disabled
    // while it is on, those in enables while it is off. Emptying works on line edits and is not
    // undone: after switching the check off again the edit is usable but blank.
    void Follow(const Field& f, bool on, bool clear) {
        for (int id : f.clears) {
            if (QWidget* w = Control(id)) {
                if (on && clear)
                    if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
                w->setEnabled(!on);
            }
        }
        for (int id : f.enables) {
            if (QWidget* w = Control(id)) w->setEnabled(on);
            // Only edit 1042 has a label with an id, 1057. For other ids the search is for "id0",
            // which no label carries, and nothing happens.
            if (auto* l = findChild<QLabel*>(Id(id == 1042 ? 1057 : 0))) l->setEnabled(on);
        }
    }

    // Decides for both Validate and Apply whether a value may be stored. Kinds other than Int and
    // Real pass with any text; what they need beyond that is up to their check or store function.
    static bool Acceptable(const Field& f, const QString& v) {
        if (f.kind == Kind::Int) {
            const auto n = ParseInt(v);
            return n && *n >= f.lo && *n <= f.hi;
        }
        if (f.kind == Kind::Real) {
            const auto r = ParseReal(v);
            // The range test also turns away the special words std::from_chars can read: "inf" is
            // above hi, and each comparison with a NaN is false.
            return r && *r >= f.lo && *r <= f.hi;
        }
        return true;
    }

    // The counterpart of SetValue, in the same text form. The casts are unchecked and rely on the
    // constructor having built the matching widget for each kind; a new kind needs its case in all
    // three places unless a QLineEdit serves it.
    QString Value(const Field& f) const {
        QWidget* w = Control(f.id);
        switch (f.kind) {
        case Kind::Check: return static_cast<QCheckBox*>(w)->isChecked() ? "1" : "0";
        case Kind::Radio: return static_cast<QRadioButton*>(w)->isChecked() ? "1" : "0";
        case Kind::Combo: return Num(static_cast<QComboBox*>(w)->currentIndex());
        case Kind::HostCombo: return static_cast<QComboBox*>(w)->currentText();
        case Kind::MultiText: return static_cast<QPlainTextEdit*>(w)->toPlainText();
        default: return static_cast<QLineEdit*>(w)->text();
        }
    }

    void SetValue(const Field& f, const QString& v) {
        QWidget* w = Control(f.id);
        switch (f.kind) {
        case Kind::Check: static_cast<QCheckBox*>(w)->setChecked(v == "1"); break;
        case Kind::Radio:
            static_cast<QRadioButton*>(w)->setChecked(v == "1");
            // The checked button of an exclusive pair ignores setChecked(false). Going from "1" to
            // "0" therefore works through this line, which checks the second button and so
            // releases the first.
            static_cast<QRadioButton*>(Control(f.id + 1))->setChecked(v != "1");
            break;
        case Kind::Combo: static_cast<QComboBox*>(w)->setCurrentIndex(v.toInt()); break;
        case Kind::HostCombo: static_cast<QComboBox*>(w)->setEditText(v); break;
        case Kind::MultiText: static_cast<QPlainTextEdit*>(w)->setPlainText(v); break;
        default: static_cast<QLineEdit*>(w)->setText(v); break;
        }
    }

    // Its order is the order on the screen, of the checks and of the storing.
    std::vector<Field> m_fields;
    // Pointers by id, the second ids of radios and folders included. The widgets belong to their
    // Qt parents and are not deleted through this map.
    std::map<int, QWidget*> m_controls;
};

namespace {

// The fields the synchronous and the answer-back pages share.
std::vector<Field> ParallelFields(bool sync) {
    // The first radio button stands for "1", active high, and the second for "0". One table serves
    // both parallel pages: sync adds the two pulse fields, answer-back adds the start timeout.
    Field level{1025, "", Kind::Radio, [](const CDeviceInfo& d) { return QString(d.m_bHighLevelActive ? "1" : "0"); },
                [](CDeviceInfo& d, const QString& t) { d.m_bHighLevelActive = t == "1" ? 1 : 0; }};
    level.items = {U("高电平有效"), U("低电平有效")};
    level.preset = "P102:";
    std::vector<Field> f{level, IntField(1022, "停机码", &CDeviceInfo::m_nStopCode, 0, 255, "P103:"),
                         TextField(1021, "暂停码", &CDeviceInfo::m_strPauseCode, false, "P104:")};
    if (sync) {
        for (auto [id, label, member, key] :
             {std::tuple{1019, "同步脉冲宽度(us)", &CDeviceInfo::m_nSyncPulseWidth, "P105:"},
              std::tuple{1020, "同步脉冲间隔(us)", &CDeviceInfo::m_nSyncPulseInterval, "P106:"}}) {
            // What is typed and what is kept differ: SyncPulseShown and SyncPulseStored convert
            // between them, and the limits kSyncPulseMin and kSyncPulseMax apply to the typed
            // figure.
            Field p{id, label, Kind::Int, [m = member](const CDeviceInfo& d) { return Num(SyncPulseShown(d.*m)); },
                    [m = member](CDeviceInfo& d, const QString& t) {
                        d.*m = SyncPulseStored(static_cast<int>(*ParseInt(t)));
                    }};
            p.lo = kSyncPulseMin;
            p.hi = kSyncPulseMax;
            p.preset = key;
            f.push_back(p);
        }
    } else {
        // Entries from 0 to 29 are accepted but stored as 30, so typing 10 shows 30 when the
        // dialog is opened next. The send page edits the same member without this floor.
        Field t{1023, "直送启动后等待超时(秒)", Kind::Int,
                [](const CDeviceInfo& d) { return Num(d.m_nStartResponseTimeout); },
                [](CDeviceInfo& d, const QString& s) {
                    // The receiver needs at least 30 s to answer a direct send.
                    d.m_nStartResponseTimeout = static_cast<uint16_t>(std::max<long long>(30, *ParseInt(s)));
                }};
        t.lo = 0;
        t.hi = 65535;
        t.preset = "P108:";
        t.presetLowByte = true;
        f.push_back(t);
    }
    f.push_back(CheckField(1110, sync ? "同步时钟为有效电平时送数据" : "应答时钟为有效电平时送数据",
                           &CDeviceInfo::m_bSendOnActiveClock, "P107:"));
    return f;
}

std::vector<Field> SerialPortFields() {
    QStringList bauds;
    for (const char* b : kBaudRates) bauds << QString::fromLatin1(b);
    std::vector<Field> f;
    f.push_back(ComboField(1027, "波特率", &CDeviceInfo::m_nBaudIndex, bauds, "P201:"));
    // The member holds the number of bits itself, not the index of the entry. 7 maps to the first
    // entry; any other stored value shows as 8 and is stored as 8.
    Field data{1028, "数据位数", Kind::Combo, [](const CDeviceInfo& d) { return QString(d.m_nDataBits == 7 ? "0" : "1"); },
               [](CDeviceInfo& d, const QString& t) { d.m_nDataBits = t == "0" ? 7 : 8; }};
    data.items = {U("7位"), U("8位")};
    data.preset = "P202:";
    f.push_back(data);
    f.push_back(ComboField(1029, "奇偶校验", &CDeviceInfo::m_nParity,
                           {U("无"), U("奇校验"), U("偶校验"), U("标记校验"), U("空格校验")}, "P203:"));
    // Holds the count as well: 1 is the first entry, anything else shows and is stored as 2.
    Field stop{1030, "停止位数", Kind::Combo, [](const CDeviceInfo& d) { return QString(d.m_nStopBits == 1 ? "0" : "1"); },
               [](CDeviceInfo& d, const QString& t) { d.m_nStopBits = t == "0" ? 1 : 2; }};
    stop.items = {U("1位"), U("2位")};
    stop.preset = "P204:";
    f.push_back(stop);
    f.push_back(ComboField(1032, "数据流控制", &CDeviceInfo::m_nFlowControl,
                           {U("无"), U("软件(XON/XOFF)"), U("硬件(RTS/CTS)"), U("软件(XON/XOFF)+硬件(RTS/CTS)"),
                            U("硬件(DSR/DTR)"), U("软件(XON/XOFF)+硬件(DSR/DTR)"), U("硬件(RTS/CTS&DSR/DTR)"),
                            U("软件(XON/XOFF)+硬件(RTS/CTS&DSR/DTR)")},
                           "P205:"));
    Field port{1045, "端口号", Kind::Text,
               [](const CDeviceInfo& d) {
                   // The port is shown for local serial devices alone and only within 1 to 1023.
                   // In other modes the edit starts empty, and OnInitDialog remembers the stored
                   // port for a later change of mode.
                   return d.m_nTransferMode == kTransferLocalSerial && d.m_nComPort > 0 && d.m_nComPort < 1024
                              ? Num(d.m_nComPort)
                              : QString();
               },
               [](CDeviceInfo& d, const QString& t) {
                   // Looks at the mode already in the copy, so accept must set m_nTransferMode
                   // before it applies the pages. With the old mode still there, a newly entered
                   // port would be dropped.
                   if (d.m_nTransferMode != kTransferLocalSerial) return;
                   // Checked by Validate; a disabled box that does not read keeps the port.
                   const FieldReading r = ReadComPort(t.toStdString());
                   if (r) d.m_nComPort = static_cast<uint16_t>(*r.value);
               }};
    // Replaces the range test and shows the message of ReadComPort. In mode 2 the edit is disabled
    // and Validate does not get here, so the empty text there does no harm.
    port.check = [](const QString& t) -> std::optional<QString> {
        const FieldReading r = ReadComPort(t.toStdString());
        if (r) return std::nullopt;
        return QString::fromStdString(r.message);
    };
    f.push_back(port);
    f.push_back(CharField(1040, "XON字符", &CDeviceInfo::m_chXon, false, "P206:"));
    f.push_back(CharField(1041, "XOFF字符", &CDeviceInfo::m_chXoff, false, "P207:"));
    f.push_back(TextField(1044, "程序名后缀", &CDeviceInfo::m_strProgramSuffix, false, "P208:"));
    f.push_back(CharField(1043, "逐字反馈字符", &CDeviceInfo::m_chEcho, true, "P209:"));
    f.push_back(CharField(1042, "校验错误字符", &CDeviceInfo::m_chParityError, false, "P210:"));
    Field insert = CheckField(1084, "插入奇偶校验错误字符", &CDeviceInfo::m_bInsertParityErrorChar, "P211:");
    // On this page 1042 is the parity error character; it can be edited only while its insertion
    // is switched on.
    insert.enables = {1042};
    f.push_back(insert);
    return f;
}

// Trigger and character fields are stored in normalized escape form. Labels are given per mode of
// sending, and the check 1041 has no preset key, so a change of model leaves the user's choice on
// remote requests alone.
std::vector<Field> SendFields() {
    using D = CDeviceInfo;
    std::vector<Field> f;
    f.push_back(ComboField(1035, "换行方式", &D::m_nLineEnding,
                           {"\\0D \\0A", "\\0A", "\\0D", "\\0D \\0A \\0A", "\\0A \\0D \\0D", "\\0A \\0D"}, "P300:"));
    f.push_back(TextField(1042, "开始触发器", &D::m_strSendStartTrigger, true, "P301:"));
    f.push_back(TextField(1070, "结束触发器", &D::m_strSendEndTrigger, true, "P302:"));
    f.push_back(TextField(1071, "程序前导字符", &D::m_strProgramLeader, true, "P303:"));
    f.push_back(TextField(1073, "程序后缀字符", &D::m_strProgramTrailer, true, "P304:"));
    f.push_back(TextField(1025, "删除包含指定字符行", &D::m_strSendDeleteLinesWith, true, "P305:"));
    f.push_back(TextField(1026, "删除指定字符", &D::m_strSendDeleteChars, true, "P306:"));
    f.push_back(IntField(1028, "中断后再接字符数", &D::m_nResumeCharCount, 0, 255, "P307:"));
    f.push_back(IntField(1024, "每行延时(10毫秒)", &D::m_nLineDelay, 0, 255, "P308:"));
    f.push_back(IntField(1038, "传送时握手超时(秒)", &D::m_nHandshakeTimeout, 0, 65535, "P309:"));
    f.push_back(IntField(1076, "启动发送后等待响应超时时间(秒)", &D::m_nStartResponseTimeout, 0, 65535, "P316:"));
    f.push_back(CheckField(1036, "发送前导字符后等待响应XON", &D::m_bWaitXonAfterLeader, "P310:"));
    f.push_back(CheckField(1034, "发送程序前等待响应XON", &D::m_bWaitXonBeforeSend, "P311:"));
    f.push_back(CheckField(1037, "删除ASCII码0", &D::m_bSendDeleteNul, "P312:"));
    f.push_back(CheckField(1039, "删除全部空格", &D::m_bSendDeleteSpaces, "P313:"));
    f.push_back(CheckField(1040, "用空格替换制表符", &D::m_bTabsToSpaces, "P314:"));
    f.push_back(CheckField(1043, "删除每行分号后注解", &D::m_bDeleteComments, "P315:"));
    f.push_back(CheckField(1041, "关闭远程请求发送功能", &D::m_bNoRemoteRequestSend));
    return f;
}

std::vector<Field> ReceiveFields() {
    using D = CDeviceInfo;
    std::vector<Field> f;
    f.push_back(TextField(1078, "开始触发器", &D::m_strRecvStartTrigger, true, "P400:"));
    f.push_back(TextField(1080, "结束触发器", &D::m_strRecvEndTrigger, true, "P401:"));
    f.push_back(TextField(1084, "开始接收时发送字符", &D::m_strRecvStartChars, true, "P405:"));
    Field t = IntField(1086, "接收超时(秒)", &D::m_nRecvTimeout, 0, 255, "P402:");
    // A timeout of 0 passes the check but is stored as 1. The range 0 to 255 fits the uint8_t of
    // the cast.
    t.store = [](CDeviceInfo& d, const QString& s) {
        d.m_nRecvTimeout = static_cast<uint8_t>(std::max<long long>(1, *ParseInt(s)));
    };
    f.push_back(t);
    f.push_back(TextField(1087, "删除包含指定字符行", &D::m_strRecvDeleteLinesWith, true, "P403:"));
    f.push_back(TextField(1088, "删除指定字符", &D::m_strRecvDeleteChars, true, "P404:"));
    Field folder = TextField(1090, "接收文件位置：", &D::m_strRecvFolder, false);
    // Only the widget changes: the field is still stored as plain text, but the page now gives it
    // a browse button with id 1091.
    folder.kind = Kind::Folder;
    f.push_back(folder);
    f.push_back(CheckField(1082, "删除ASCII码32-127及换行符以外字符", &D::m_bRecvDeleteNonPrintable, "P408:"));
    f.push_back(CheckField(1089, "删除空行", &D::m_bRecvDeleteEmptyLines, "P407:"));
    f.push_back(CheckField(1081, "发送XON", &D::m_bRecvSendXon, "P406:"));
    Field def = CheckField(1092, "保存在系统默认接收位置", &D::m_bRecvDefaultFolder);
    // While the default location is chosen, the folder edit is emptied and disabled with its
    // button. Apply stores the empty text, so the earlier folder is gone from the copy after OK.
    def.clears = {1090, 1091};
    f.push_back(def);
    f.push_back(CheckField(1093, "建立设备名子文件夹并保存在该位置", &D::m_bRecvDeviceSubfolder));
    f.push_back(CheckField(1094, "关闭自动文件接收功能", &D::m_bNoAutoReceive));
    return f;
}

std::vector<Field> RemoteFields() {
    using D = CDeviceInfo;
    std::vector<Field> f;
    // The FTP page edits the same two flags, m_bUseDefaultFolder and m_bFolderWithDeviceName. The
    // folders themselves are separate members: m_strSearchPath here, m_strFtpHome there.
    Field def = CheckField(1104, "系统默认路径", &D::m_bUseDefaultFolder);
    def.clears = {1102, 1103};
    f.push_back(def);
    f.push_back(CheckField(1105, "路径包含设备名", &D::m_bFolderWithDeviceName));
    Field path = TextField(1102, "查找路径", &D::m_strSearchPath, false);
    path.kind = Kind::Folder;
    f.push_back(path);
    f.push_back(TextField(1100, "信号程序错误", &D::m_strSignalErrorReply, false, "P509:"));
    f.push_back(TextField(1101, "找不到文件", &D::m_strNotFoundReply, false, "P510:"));
    f.push_back(TextField(1096, "信号程序中字符替换", &D::m_strReplaceFrom, true, "P507:"));
    f.push_back(TextField(1097, "->", &D::m_strReplaceTo, true, "P508:"));
    f.push_back(TextField(1098, "直送命令信号程序名", &D::m_strDirectSendName, true, "P501:"));
    f.push_back(TextField(1106, "送存命令信号程序名", &D::m_strStoreName, true, "P500:"));
    f.push_back(TextField(1099, "列表命令信号程序名", &D::m_strListName, true, "P502:"));
    f.push_back(TextField(1092, "程序名触发器", &D::m_strProgramNameTrigger, true, "P503:"));
    f.push_back(TextField(1094, "终止行触发器", &D::m_strEndLineTrigger, true, "P505:"));
    f.push_back(TextField(1093, "起始行触发器", &D::m_strStartLineTrigger, true, "P504:"));
    f.push_back(IntField(1095, "直送延迟启动(秒)", &D::m_nDirectSendDelay, 0, 255, "P506:"));
    Field example = TextField(1042, "信号程序示例:请求直送O666程序", &D::m_strSignalExample, false);
    example.kind = Kind::MultiText;
    f.push_back(example);
    return f;
}

std::vector<Field> NetworkFields() {
    using D = CDeviceInfo;
    std::vector<Field> f;
    Field host{1113, "主机IP地址", Kind::HostCombo, [](const D& d) { return FromCp936(d.m_strHostIp); },
               [](D& d, const QString& t) {
                   // A text that is not a valid host address is not stored, and the copy keeps its
                   // former one. Validate raises no message for it, since this kind passes
                   // Acceptable with any text.
                   if (IsValidHostAddress(t.toStdString())) d.m_strHostIp = t.toStdString();
               }};
    f.push_back(host);
    f.push_back(Field{1112, "设备IP地址", Kind::Text, [](const D& d) { return FromCp936(d.m_strDeviceIp); },
                      [](D& d, const QString& t) {
                          if (IsValidIpv4(t.toStdString())) d.m_strDeviceIp = t.toStdString();
                      }});
    f.push_back(TextField(1106, "登陆账号", &D::m_strFtpUser, false));
    // Only the hash is kept: the edit starts empty, and empty keeps it.
    f.push_back(Field{1107, "登陆密码", Kind::Password, [](const D&) { return QString(); },
                      [](D& d, const QString& t) {
                          if (!t.isEmpty()) d.SetFtpPassword(ToCp936(t));
                      }});
    f.push_back(CheckField(1115, "允许该账号登陆", &D::m_bFtpLoginAllowed));
    f.push_back(CheckField(1116, "仅限数控程序", &D::m_bFtpNcOnly));
    f.push_back(CheckField(1108, "允许下载文件", &D::m_bFtpAllowDownload));
    f.push_back(CheckField(1109, "允许上传文件", &D::m_bFtpAllowUpload));
    f.push_back(CheckField(1110, "允许改文件名", &D::m_bFtpAllowRename));
    f.push_back(CheckField(1111, "允许删除文件", &D::m_bFtpAllowDelete));
    f.push_back(CheckField(1114, "允许创建目录", &D::m_bFtpAllowMkdir));
    Field def = CheckField(1104, "系统默认FTP路径作为该设备FTP主目录", &D::m_bUseDefaultFolder);
    def.clears = {1102, 1103};
    f.push_back(def);
    f.push_back(CheckField(1105, "以上选定路径加设备名作为主目录", &D::m_bFolderWithDeviceName));
    Field home = TextField(1102, "另选该设备的FTP主目录", &D::m_strFtpHome, false);
    home.kind = Kind::Folder;
    f.push_back(home);
    return f;
}

// Most members here are scaled or packed, so the table pairs a Shown with a Stored function. Each
// pair must stay inverse to the other, or opening the dialog and pressing OK would shift the
// settings. The page is used by modes 4 and 5.
std::vector<Field> HfFields() {
    using D = CDeviceInfo;
    std::vector<Field> f;
    f.push_back(IntField(1042, "最大允许脉宽(us)", &D::m_nMaxPulseWidth, 0, 255));
    f.push_back(IntField(1043, "最小允许脉宽(us)", &D::m_nMinPulseWidth, 0, 255));
    auto ratio = [](int id, const char* label, uint8_t D::*m) {
        Field r{id, label, Kind::Real, [m](const D& d) { return Real(IntervalRatioShown(d.*m)); },
                [m](D& d, const QString& t) { d.*m = IntervalRatioStored(static_cast<float>(*ParseReal(t))); }};
        r.hi = 26;  // the stored 255 shows as 25.5
        return r;
    };
    f.push_back(ratio(1044, "最大允许脉间(倍)", &D::m_nMaxIntervalRatio));
    f.push_back(ratio(1045, "最小允许脉间(倍)", &D::m_nMinIntervalRatio));
    f.push_back(IntField(1046, "碰丝高频脉宽(us)", &D::m_nTouchPulseWidth, 0, 255));
    // Stored after the width above, which it multiplies.
    Field touch{1047, "碰丝高频脉间(倍)", Kind::Real,
                [](const D& d) { return Real(TouchRatioShown(d.m_nTouchPulseInterval, d.m_nTouchPulseWidth)); },
                [](D& d, const QString& t) {
                    d.m_nTouchPulseInterval = TouchIntervalStored(d.m_nTouchPulseWidth, static_cast<float>(*ParseReal(t)));
                }};
    touch.hi = 65535;
    f.push_back(touch);
    f.push_back(IntField(1048, "碰丝高频功放", &D::m_nTouchPower, 0, 255));
    f.push_back(IntField(1049, "运丝速度档位", &D::m_nTouchWireSpeed, 0, 255));
    f.push_back(Field{1312, "开启高频碰丝自动切换功能", Kind::Check,
                      [](const D& d) { return QString(d.m_nOptionBits & 1 ? "1" : "0"); },
                      [](D& d, const QString& t) {
                          // Only bit 0 belongs to this check; the others are carried over. With
                          // stored bits 6, checking gives 7 and unchecking gives 6 again.
                          d.m_nOptionBits = static_cast<uint8_t>((d.m_nOptionBits & ~1u) | (t == "1" ? 1u : 0u));
                      }});
    // The scale depends on m_nControllerVersion in both directions, so showing and storing must
    // see the same version in the copy.
    Field radius{1050, "起始减速半径(mm)", Kind::Real,
                 [](const D& d) { return Real(ArcRadiusShown(d.m_nArcSlowRadius, d.m_nControllerVersion)); },
                 [](D& d, const QString& t) {
                     d.m_nArcSlowRadius = ArcRadiusStored(static_cast<float>(*ParseReal(t)), d.m_nControllerVersion);
                 }};
    radius.hi = 1000;
    f.push_back(radius);
    Field strength = IntField(1051, "减速强度值(0-99)", &D::m_nArcSlowStrength, 0, 255);
    // The check lets 0 to 255 through; ArcStrengthStored has the last word on what is kept. The
    // field below works the same way with TrimMaskCutStored.
    strength.store = [](D& d, const QString& t) { d.m_nArcSlowStrength = ArcStrengthStored(static_cast<int>(*ParseInt(t))); };
    f.push_back(strength);
    Field trim = IntField(1052, "修刀短路屏蔽(起始刀号)", &D::m_nTrimShortMaskCut, 0, 255);
    trim.store = [](D& d, const QString& t) { d.m_nTrimShortMaskCut = TrimMaskCutStored(static_cast<int>(*ParseInt(t))); };
    f.push_back(trim);
    return f;
}

// Made without a parent; the stack or tab widget it is added to becomes its owner.
QWidget* EmptyPage(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A static inside the function is created at first use, so the factory can be set at any time
// during program start without depending on the order in which globals are built.
DeviceExtraPageFactory& ExtraPageFactory() {
    static DeviceExtraPageFactory f;
    return f;
}

// The page of a resource from the factory, or an empty one.
QWidget* ExtraPage(const char* resource, const char* name, std::vector<DeviceExtraPage*>& pages) {
    // Without a factory, or when it returns null, the tab gets an empty page. Only real pages
    // enter the list, so the loops over m_extraA and m_extraB need no null test.
    if (ExtraPageFactory())
        if (DeviceExtraPage* p = ExtraPageFactory()(resource)) {
            p->setObjectName(QString::fromLatin1(name));
            pages.push_back(p);
            return p;
        }
    return EmptyPage(name);
}

// A scroll area that asks for the whole of its page: the dialog is as big
// as its pages where the screen has room, and scrolls only where it has not.
class WholeScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        // QScrollArea limits its own hint to a moderate size, which would make pages scroll
        // needlessly. The width of the vertical bar is added so that the bar, when it appears,
        // does not cover page width and bring up a horizontal one.
        return widget()->sizeHint() + QSize(f + verticalScrollBar()->sizeHint().width(), f);
    }
};

}  // namespace

// Null until OnInitDialog has run, even if a dialog object already exists. The caller does not own
// the result and must not keep it beyond the life of the dialog.
CDeviceParamDlg* OpenDeviceParamDlg() { return g_pDeviceParamDlg; }

// Takes effect for dialogs built afterwards, because the constructor is what asks the factory for
// its pages.
void SetDeviceExtraPageFactory(DeviceExtraPageFactory factory) { ExtraPageFactory() = std::move(factory); }

// Creates all pages and connections but shows no device yet. SelectDevice must follow, then
// OnInitDialog or DoModal. The system is kept by reference and has to outlive the dialog.
CDeviceParamDlg::CDeviceParamDlg(CSystemInfo& system, QWidget* parent) : QDialog(parent), m_system(system) {
    setObjectName(QStringLiteral("CDeviceParamDlg"));
    setWindowTitle(U("设备参数设定"));
    m_presetPath = ProgramFolder() / "devset.ini";

    auto* top = new QGridLayout;
    auto named = [](auto* w, int id) {
        w->setObjectName(Id(id));
        return w;
    };
    m_editName = named(new QLineEdit(this), 1039);
    m_editAddress = named(new QLineEdit(this), 1014);
    m_editAddress->setReadOnly(true);
    m_comboMode = named(new QComboBox(this), 1015);
    // One item per mode in numeric order, so the index of this combo is the transfer mode itself.
    for (int m = 0; m < kTransferModeCount; ++m) m_comboMode->addItem(FromCp936(TransferModeText(m)));
    m_comboCodeType = named(new QComboBox(this), 1017);
    m_comboCodeType->addItems({U("3B/4B/R3B"), U("G代码/ISO")});
    m_comboEncrypt = named(new QComboBox(this), 1082);
    // The entries read 1 to 8 while the stored level is the index, 0 to 7: level 0 shows as "1".
    for (int i = 1; i <= 8; ++i) m_comboEncrypt->addItem(QString::number(i));
    m_comboModel = named(new QComboBox(this), 1016);
    m_comboModel->addItem(QString());
    m_checkLog = named(new QCheckBox(U("启用日志记录"), this), 1114);
    top->addWidget(new QLabel(U("设备名称"), this), 0, 0);
    top->addWidget(m_editName, 0, 1);
    top->addWidget(new QLabel(U("设备地址"), this), 0, 2);
    {
        // The address comes from the receiver; "分配地址" asks it for one.
        auto* box = new QHBoxLayout;
        box->addWidget(m_editAddress, 1);
        m_assign = named(new QPushButton(U("分配地址"), this), 1250);
        box->addWidget(m_assign);
        top->addLayout(box, 0, 3);
    }
    top->addWidget(new QLabel(U("传输方式"), this), 1, 0);
    top->addWidget(m_comboMode, 1, 1);
    top->addWidget(new QLabel(U("代码类型"), this), 1, 2);
    top->addWidget(m_comboCodeType, 1, 3);
    top->addWidget(new QLabel(U("参照设置"), this), 2, 0);
    top->addWidget(m_comboModel, 2, 1);
    top->addWidget(new QLabel(U("加密等级"), this), 2, 2);
    top->addWidget(m_comboEncrypt, 2, 3);
    top->addWidget(m_checkLog, 3, 0, 1, 2);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);

    // Indexed by DevicePage, which works as long as Network has the highest value of the pages
    // used. Slots without a page stay null, which is why loops over this list test the pointer.
    m_pages.resize(static_cast<size_t>(DevicePage::Network) + 1, nullptr);
    auto make = [this](DevicePage p, DeviceFieldPage* page) {
        m_pages[static_cast<size_t>(p)] = page;
        return page;
    };
    make(DevicePage::Sync, new DeviceFieldPage("193", ParallelFields(true), 1));
    make(DevicePage::Answer, new DeviceFieldPage("200", ParallelFields(false), 1));
    make(DevicePage::SerialPort,
         new DeviceFieldPage("195", SerialPortFields(), 2,
                             "高级设置(字符也可用\\十六进制ASCII两位数值,例如字符'A'可用\\41表示)"));
    make(DevicePage::Send, new DeviceFieldPage("197", SendFields()));
    make(DevicePage::Receive, new DeviceFieldPage("198", ReceiveFields()));
    make(DevicePage::Remote, new DeviceFieldPage("199", RemoteFields()));
    make(DevicePage::Network, new DeviceFieldPage("204", NetworkFields()));
    make(DevicePage::HfLimits, new DeviceFieldPage("282", HfFields()));
    // The storing of the HF limits goes with the factor the library editor
    // shows the currents of these controllers with.
    Page(DevicePage::HfLimits)->m_afterApply = [](CDeviceInfo& d) { d.m_fCurrentFactor = kHfCurrentFactor; };

    m_groupTitle = named(new QGroupBox(this), 1049);
    m_stack = new QStackedWidget;
    auto* groupLayout = new QVBoxLayout(m_groupTitle);
    // On a small screen the pages scroll inside the group; the dialog
    // itself never reaches past the screen.
    auto* scroll = new WholeScrollArea(m_groupTitle);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_stack);
    groupLayout->addWidget(scroll);
    m_emptyPage = EmptyPage("none");
    m_stack->addWidget(m_emptyPage);
    m_stack->addWidget(Page(DevicePage::Sync));
    m_stack->addWidget(Page(DevicePage::Answer));
    m_stack->addWidget(Page(DevicePage::Network));
    {
        // Where COM n is on this computer: kept in the program folder's
        // port map, shown and set beside the port number.
        DeviceFieldPage* page = Page(DevicePage::SerialPort);
        auto* grid = static_cast<QGridLayout*>(page->layout());
        const int row = grid->rowCount();
        // The page constructor left the stretch on its last row. It is taken away there and given
        // to the row below the new one, otherwise a gap would open between the fields and the
        // device edit.
        grid->setRowStretch(row - 1, 0);
        grid->addWidget(new QLabel(U("端口设备"), page), row, 0);
        // Not part of the page's field table, so Validate and Apply pass it by. Its text belongs
        // to the port map of this computer, not to the device, and accept handles it separately.
        m_editComDevice = new QLineEdit(page);
        m_editComDevice->setObjectName(QStringLiteral("comDevice"));
        m_editComDevice->setToolTip(U("COM端口对应的设备文件，例如 /dev/ttyUSB0；空着用默认的 /dev/ttyS(n-1)"));
        grid->addWidget(m_editComDevice, row, 1, 1, 3);
        grid->setRowStretch(row + 1, 1);
        // textEdited reports typing by the user but not setText, so the port that UpdatePageSet
        // writes does not come back through here. A text that is no number gives 0, for which
        // ShowComDevice empties the edit.
        connect(page->Get<QLineEdit>(1045), &QLineEdit::textEdited, this, [this](const QString& t) {
            m_nEditComPort = QString(t).remove(' ').toInt();
            ShowComDevice();
        });
    }
    m_tabSerial = named(new QTabWidget, 1086);
    m_tabSerial->addTab(Page(DevicePage::SerialPort), U("端口设置"));
    m_tabSerial->addTab(Page(DevicePage::Send), U("发送文件"));
    m_tabSerial->addTab(Page(DevicePage::Receive), U("接收文件"));
    m_tabSerial->addTab(Page(DevicePage::Remote), U("远程请求"));
    m_stack->addWidget(m_tabSerial);
    // The machine and grating pages come with the controller settings; until
    // then their tabs are empty and OK leaves those settings as they were.
    m_tabMachineA = named(new QTabWidget, 1087);
    // The two machine tab sets each need their own instance of these pages, because a widget can
    // have only one parent. The suffix a or b keeps their object names apart.
    m_tabMachineA->addTab(ExtraPage("245", "245a", m_extraA), U("常规设置"));
    m_tabMachineA->addTab(ExtraPage("223", "223a", m_extraA), U("光栅设置"));
    m_stack->addWidget(m_tabMachineA);
    m_tabMachineB = named(new QTabWidget, 1089);
    m_tabMachineB->addTab(ExtraPage("245", "245b", m_extraB), U("常规设置"));
    m_tabMachineB->addTab(Page(DevicePage::HfLimits), U("高频设置"));
    m_tabMachineB->addTab(ExtraPage("223", "223b", m_extraB), U("光栅设置"));
    m_stack->addWidget(m_tabMachineB);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(U("确认"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("IDOK"));
    m_cancel = buttons->addButton(U("取消"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("IDCANCEL"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CDeviceParamDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDeviceParamDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    m_machineParamNote = new QLabel(this);
    m_machineParamNote->setObjectName(QStringLiteral("machineParamNote"));
    m_machineParamNote->setWordWrap(true);
    m_machineParamNote->hide();
    layout->addWidget(m_machineParamNote);
    layout->addWidget(m_groupTitle, 1);
    layout->addWidget(buttons);

    // Runs once per request. ArmAddressTimeout starts it and OnAddressReply stops it; if it
    // expires, the user is told that no reply came, and the address stays as it was.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        Message(U("与接收端通讯超时，无法分配地址，请检查接收端是否在地址分配状态。"), U("提示"));
    });
    // The callback sends the request; a returned text is the reason for a refusal and is shown.
    // Without a callback the button does nothing.
    connect(m_assign, &QPushButton::clicked, this, [this] {
        if (!m_onAssignAddress) return;
        if (const std::optional<QString> refusal = m_onAssignAddress(m_nLayout, m_nDevice))
            Message(*refusal, U("提示"));
    });
    // activated is sent for a choice by the user, not for setCurrentIndex. Code that sets one of
    // these combos must therefore call the handler or UpdatePageSet itself.
    connect(m_comboMode, &QComboBox::activated, this, &CDeviceParamDlg::OnSelchangeMode);
    connect(m_comboCodeType, &QComboBox::activated, this, &CDeviceParamDlg::OnSelchangeCodeType);
    connect(m_comboModel, &QComboBox::activated, this, &CDeviceParamDlg::OnSelchangeModel);
    // Both machine tab sets keep one selected tab; the third tab (mode 4
    // and 5) does not exist in mode 3, which then starts on its first.
    for (QTabWidget* t : {m_tabMachineA, m_tabMachineB})
        connect(t, &QTabWidget::currentChanged, this, [this](int i) {
            if (i >= 0) m_nMachineTab = i;
        });
    auto* hfCheck = Page(DevicePage::HfLimits)->Get<QCheckBox>(1312);
    // The check enables or disables the touch settings, which is done in UpdatePageSet. It passes
    // false so that a port or rate already changed by the user is not set back to the device's.
    connect(hfCheck, &QCheckBox::toggled, this, [this] { UpdatePageSet(false); });
}

CDeviceParamDlg::~CDeviceParamDlg() {
    // Compared first, because a dialog opened later may have registered itself; that entry must
    // survive the end of this one.
    if (g_pDeviceParamDlg == this) g_pDeviceParamDlg = nullptr;
}

DeviceFieldPage* CDeviceParamDlg::Page(DevicePage p) const { return m_pages[static_cast<size_t>(p)]; }

// Copies the device, so edits stay here until the owner of the dialog takes m_device over. Both
// numbers are kept to find the real device again in accept and OnAddressReply. If there is no such
// device, m_device remains unchanged.
void CDeviceParamDlg::SelectDevice(int layout, int device) {
    m_nLayout = layout;
    m_nDevice = device;
    if (const CDeviceInfo* d = m_system.GetDevice(layout, device)) m_device = *d;
}

// Loads the copy into the controls and has to run after SelectDevice. Filling comes before
// UpdatePageSet, since that reads the port edit, the rate list and the check of the HF page.
void CDeviceParamDlg::OnInitDialog() {
    LoadModelList(m_presetPath);
    m_editName->setText(FromCp936(m_device.m_strName));
    // A stored level outside the list leaves the combo without a selection, and accept then keeps
    // the stored one. The mode below is treated alike.
    m_comboEncrypt->setCurrentIndex(m_device.m_nEncryptLevel < 8 ? m_device.m_nEncryptLevel : -1);
    m_comboMode->setCurrentIndex(m_device.m_nTransferMode < kTransferModeCount ? m_device.m_nTransferMode : -1);
    m_comboCodeType->setCurrentIndex(CodeTypeItem(m_device.m_nCodeType));
    m_checkLog->setChecked(m_device.m_bLogEnabled != 0);
    // Kept so that OnAddressReply appends its remark to the plain title; a second reply would
    // otherwise lengthen the text again.
    m_strCaption = windowTitle();
    g_pDeviceParamDlg = this;
    // All pages are filled, not just those of the current mode, because the user may switch to any
    // of them before pressing OK.
    for (DeviceFieldPage* p : m_pages)
        if (p) p->Init(m_device);
    auto* net = Page(DevicePage::Network);
    std::vector<HostInterface> interfaces;
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces()) {
        HostInterface h;
        h.ethernet = itf.type() == QNetworkInterface::Ethernet;
        for (const QNetworkAddressEntry& e : itf.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) h.ipv4.push_back(e.ip().toString().toStdString());
        interfaces.push_back(std::move(h));
    }
    auto* hosts = net->Get<QComboBox>(1113);
    for (const std::string& a : HostAddressChoices(interfaces)) hosts->addItem(QString::fromStdString(a));
    // Set after the list is filled: the first item added to an empty combo becomes the current one
    // and would leave its address in the edit instead of the stored host.
    hosts->setEditText(FromCp936(m_device.m_strHostIp));
    // Six dots show that a password exists while the edit itself stays empty. They are a
    // placeholder, not text, so OK still reads an empty edit and keeps the hash.
    if (m_device.HasFtpPassword())
        net->Get<QLineEdit>(1107)->setPlaceholderText(QString(6, QChar(0x25CF)));
    // A device opened in another mode still offers its stored port when the
    // local serial mode is chosen.
    m_nEditComPort = m_device.m_nComPort;
    for (DeviceExtraPage* p : m_extraA) p->Init(*this);
    for (DeviceExtraPage* p : m_extraB) p->Init(*this);
    UpdatePageSet(true);
    m_bInitDone = true;
}

int CDeviceParamDlg::DoModal() {
    // A caller may have run OnInitDialog before; a second run would overwrite what has been
    // changed in the controls since.
    if (!m_bInitDone) OnInitDialog();
    FitToScreen();
    return exec();
}

// The member of the same name hides the free function inside the class, so the namespace has to be
// written out.
void CDeviceParamDlg::FitToScreen() { sparvik::FitToScreen(*this); }

// Fills the model list from a preset file. If the file is missing or does not parse, the combo
// keeps its single blank entry and no message appears, as the dialog works without presets.
void CDeviceParamDlg::LoadModelList(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string bytes;
    // One byte more than the limit is read, so a file that is too long is seen as longer than
    // kMaxBytes and not mistaken for one that just fits.
    bytes.resize(DeviceModelPresetFile::kMaxBytes + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (!m_presets.Parse(bytes)) return;
    m_comboModel->clear();
    for (const auto& m : m_presets.Models()) m_comboModel->addItem(FromCp936(m.name));
    // Adding items selected the first model by itself. Nothing may appear chosen before the user
    // picks a model, because its presets have not been applied.
    m_comboModel->setCurrentIndex(-1);
}

// Shows the page that belongs to the mode in m_device and sets captions, address and enabled
// states. With initial true, port and rate come from the device; otherwise what stands in the
// controls is carried over. It can be run repeatedly.
void CDeviceParamDlg::UpdatePageSet(bool initial) {
    m_comboEncrypt->setEnabled(false);
    // Off for a start in every mode; the branch for mode 7 switches it on again.
    m_comboModel->setEnabled(false);
    const int mode = m_device.m_nTransferMode;
    QWidget* shown = m_emptyPage;
    QString caption;
    auto* hf = Page(DevicePage::HfLimits);
    switch (mode) {
    case 0: shown = Page(DevicePage::Sync); caption = U("同步传输设置"); break;
    case 1: shown = Page(DevicePage::Answer); caption = U("应答传输设置"); break;
    case 3:
        shown = m_tabMachineA;
        caption = U("编控A系统设置");
        for (DeviceExtraPage* p : m_extraA) p->UpdateProtectionCaption(0);
        // The selected tab is shared by both tab sets, but this one has tabs 0 and 1 only. Tab 2,
        // left over from mode 4 or 5, would not exist here.
        if (m_nMachineTab > 1) m_nMachineTab = 0;
        m_tabMachineA->setCurrentIndex(m_nMachineTab);
        break;
    case 4:
    case 5: {
        shown = m_tabMachineB;
        m_tabMachineB->setCurrentIndex(m_nMachineTab);
        for (DeviceExtraPage* p : m_extraB) p->UpdateProtectionCaption(1);
        caption = mode == 4 ? U("编控B系统设置") : U("编控C系统设置");
        // Mode 4 sets the touch HF by its group number alone.
        const bool on = hf->Get<QCheckBox>(1312)->isChecked();
        hf->findChild<QLabel*>(Id(1318))->setText(mode == 4 ? U("碰丝高频组号") : U("运丝速度档位"));
        // In mode 5 the three touch edits follow the check. In mode 4 they stay disabled even with
        // the check on, and only 1049 below can be used.
        for (int id : {1046, 1047, 1048}) hf->Control(id)->setEnabled(mode == 5 && on);
        hf->Control(1049)->setEnabled(on);
        hf->findChild<QLabel*>(Id(1318))->setEnabled(on);
        break;
    }
    case 6:
        shown = Page(DevicePage::Network);
        caption = U("网卡FTP传输");
        // Mode 6 has no receiver address, so the box shows the device's IP. The block for modes up
        // to 5 further down does not overwrite it.
        m_editAddress->setText(FromCp936(m_device.m_strDeviceIp));
        break;
    case 2:
    case 7: {
        shown = m_tabSerial;
        caption = U("串口DNC设置") + (mode == 2 ? U("-Tolvane无线传输") : U("-本地串口传输"));
        auto* page = Page(DevicePage::SerialPort);
        auto* port = page->Get<QLineEdit>(1045);
        auto* baud = page->Get<QComboBox>(1027);
        // Saves what was typed before the edit is cleared or refilled. In mode 2 it is disabled
        // and empty; reading it then would replace the remembered port by 0, and a return to mode
        // 7 would find no port.
        if (port->isEnabled()) m_nEditComPort = port->text().remove(' ').toInt();
        // Read before the list changes, because removing the current entry moves the selection.
        // The list is then cut to ten in either mode, so mode 7 adds its five rates to a known
        // start and never twice.
        const int remembered = baud->currentIndex();
        while (baud->count() > kBaudsOfMode2) baud->removeItem(baud->count() - 1);
        if (mode == 2) {
            port->clear();
            port->setEnabled(false);
            m_editComDevice->clear();
            m_editComDevice->setEnabled(false);
        } else {
            for (int i = kBaudsOfMode2; i < static_cast<int>(std::size(kBaudRates)); ++i)
                baud->addItem(QString::fromLatin1(kBaudRates[i]));
            m_comboModel->setEnabled(true);
            port->setEnabled(true);
            if (initial) m_nEditComPort = m_device.m_nComPort;
            const bool valid = m_nEditComPort > 0 && m_nEditComPort < 1024;
            m_editAddress->setText(valid ? QStringLiteral("COM%1").arg(m_nEditComPort) : QString());
            port->setText(valid ? QString::number(m_nEditComPort) : QString());
            m_editComDevice->setEnabled(true);
            ShowComDevice();
        }
        // With 115200 chosen in mode 7, index 12 is remembered; after a change to mode 2 the list
        // has ten entries, nothing is selected, and OK leaves the stored rate alone.
        const int want = initial ? m_device.m_nBaudIndex : remembered;
        baud->setCurrentIndex(want < baud->count() ? want : -1);
        break;
    }
    default: break;
    }
    // Modes 0 to 5 are reached through the receiver and show network and address, such as "1:5"
    // for address 5 in network 1. This runs after the switch so that it replaces an address left
    // by another mode.
    if (mode <= 5) {
        const CSystemInfo& s = m_system;
        m_editAddress->setText(m_device.m_nAddress == kNoAddress
                                   ? U("未分配")
                                   : QStringLiteral("%1:%2").arg(s.m_nNetworkNo).arg(m_device.m_nAddress));
    }
    m_assign->setEnabled(mode <= 5);
    // Worked out again here because a change of mode can bring the note up or hide it without any
    // change of the state.
    m_machineParamNote->setVisible(mode >= 3 && mode <= 5 && m_machineParams != MachineParams::NotAsked &&
                                   m_machineParams != MachineParams::Read);
    m_groupTitle->setTitle(caption);
    m_stack->setCurrentWidget(shown);
}

// Keeps the state for later changes of mode and sets the note at once. The text is set in other
// modes too but stays hidden until one of the modes 3 to 5 is chosen.
void CDeviceParamDlg::SetMachineParamState(MachineParams state) {
    m_machineParams = state;
    switch (state) {
    case MachineParams::Awaited:
        m_machineParamNote->setText(U("正在读取设备的机床参数，请稍候……机床参数页先显示保存的设置。"));
        break;
    case MachineParams::NotAnswered:
        m_machineParamNote->setText(U("设备没有回应机床参数的读取，机床参数页显示的是保存的设置。"));
        break;
    default: m_machineParamNote->clear(); break;
    }
    const int mode = m_device.m_nTransferMode;
    m_machineParamNote->setVisible(mode >= 3 && mode <= 5 && (state == MachineParams::Awaited ||
                                                              state == MachineParams::NotAnswered));
}

// Takes over just the settings read from the machine; name, mode, address and the rest of the copy
// stay as edited. The extra pages are filled anew and lose what was entered on them before the
// reply. A further machine setting has to be added to this list to arrive.
void CDeviceParamDlg::TakeMachineParams(const CDeviceInfo& from) {
    m_device.m_machineParamBlock = from.m_machineParamBlock;
    m_device.m_nIdleSpeedXY = from.m_nIdleSpeedXY;
    m_device.m_nMaxCutSpeed = from.m_nMaxCutSpeed;
    m_device.m_nMaxCentreSpeed = from.m_nMaxCentreSpeed;
    m_device.m_nAccelStartSpeed = from.m_nAccelStartSpeed;
    m_device.m_nRetreatDelay = from.m_nRetreatDelay;
    m_device.m_nWirelessChannel = from.m_nWirelessChannel;
    m_device.m_nOptionBits = from.m_nOptionBits;
    m_device.m_nOptionBits2 = from.m_nOptionBits2;
    m_device.m_nIdleSpeedUV = from.m_nIdleSpeedUV;
    m_device.m_fFixedMove = from.m_fFixedMove;
    for (DeviceExtraPage* p : m_extraA) p->Init(*this);
    for (DeviceExtraPage* p : m_extraB) p->Init(*this);
    SetMachineParamState(MachineParams::Read);
}

void CDeviceParamDlg::OnSelchangeMode(int index) {
    if (index < 0 || index >= kTransferModeCount) return;
    // The copy changes at once, not on OK, because UpdatePageSet goes by the mode in m_device.
    m_device.m_nTransferMode = static_cast<uint8_t>(index);
    // The two parallel modes carry only the first code type, so the combo is put back to it.
    if (index < 2) m_comboCodeType->setCurrentIndex(0);
    UpdatePageSet(false);
}

void CDeviceParamDlg::OnSelchangeCodeType(int index) {
    // G code never travels the parallel transfers.
    if (index == 1 && m_device.m_nTransferMode < 2) {
        // The copy and the combo are set separately: setCurrentIndex does not call
        // OnSelchangeMode, and the UpdatePageSet below reads the copy.
        m_device.m_nTransferMode = kTransferSerialDnc;
        m_comboMode->setCurrentIndex(kTransferSerialDnc);
    }
    UpdatePageSet(false);
}

// The combo was filled in the order of Models(), so its index names the model. Mode and code type
// count from 1 in the file: P100 of 8 gives mode 7, P101 of 2 the second code type. A mode out of
// range ends the work after the code type.
void CDeviceParamDlg::OnSelchangeModel(int index) {
    if (index < 0 || index >= static_cast<int>(m_presets.Models().size())) return;
    const long mode = m_presets.Number(index, "P100:");
    const long code = m_presets.Number(index, "P101:");
    if (code >= 1 && code <= 2) m_comboCodeType->setCurrentIndex(static_cast<int>(code - 1));
    if (mode < 1 || mode > kTransferModeCount) return;
    m_comboMode->setCurrentIndex(static_cast<int>(mode - 1));
    // Must come before the presets: it rebuilds the rate list for the new mode. It also comes
    // after the code type, so a parallel mode still forces the first type.
    OnSelchangeMode(static_cast<int>(mode - 1));
    switch (mode - 1) {
    case 0: Page(DevicePage::Sync)->ApplyPreset(m_presets, index); break;
    case 1: Page(DevicePage::Answer)->ApplyPreset(m_presets, index); break;
    case 2:
    case 4:
    case 7:
        for (DevicePage p : {DevicePage::SerialPort, DevicePage::Send, DevicePage::Receive, DevicePage::Remote})
            Page(p)->ApplyPreset(m_presets, index);
        break;
    default: break;
    }
}

// Shows where the remembered port leads on this computer. An empty edit means the default, which
// the placeholder spells out: COM3 is /dev/ttyS2. Outside 1 to 1023 both are blank.
void CDeviceParamDlg::ShowComDevice() {
    const bool valid = m_nEditComPort > 0 && m_nEditComPort < 1024;
    m_editComDevice->setText(valid ? QString::fromStdString(ComPortMapping(ProgramFolder(), m_nEditComPort))
                                   : QString());
    m_editComDevice->setPlaceholderText(valid ? QStringLiteral("/dev/ttyS%1").arg(m_nEditComPort - 1) : QString());
}

// Works in the order check, port map, log, copy. Each refusal returns before the pages are applied
// and leaves the dialog open with the entries in place.
void CDeviceParamDlg::accept() {
    // Without a selection in the combo the mode of the copy stands, so a device with an unknown
    // mode is not turned into another kind.
    const int mode = m_comboMode->currentIndex() >= 0 ? m_comboMode->currentIndex() : m_device.m_nTransferMode;
    const std::vector<DevicePage> pages = PagesStoredForMode(mode);
    // All pages are checked before one is applied, so an error on the last page cannot leave the
    // first one stored.
    for (DevicePage p : pages)
        if (DeviceFieldPage* page = Page(p))
            if (auto error = page->Validate()) {
                Message(*error, U("提示"));
                return;
            }
    if (mode == kTransferLocalSerial && m_editComDevice->isEnabled()) {
        // The port's device file goes to the program folder's port map
        // before anything else is stored: a refusal keeps the dialog.
        const std::string target = m_editComDevice->text().trimmed().toStdString();
        if (auto error = CheckComPortTarget(target)) {
            m_editComDevice->setFocus();
            Message(FromCp936(*error), U("提示"));
            return;
        }
        const int number = Page(DevicePage::SerialPort)->Get<QLineEdit>(1045)->text().remove(' ').toInt();
        // The map is written only if the device file for this port really differs, so an ordinary
        // OK needs no write access to the program folder. A failed write keeps the dialog open.
        if (number > 0 && number < 1024 && ComPortMapping(ProgramFolder(), number) != target &&
            !SetComPortMapping(ProgramFolder(), number, target)) {
            Message(U("串口映射文件保存失败：") + QString::fromStdString((ProgramFolder() / kComPortMapFile).string()),
                    U("出错"));
            return;
        }
    }

    if (m_comboEncrypt->currentIndex() >= 0) m_device.m_nEncryptLevel = static_cast<uint8_t>(m_comboEncrypt->currentIndex());
    m_device.m_nCodeType = CodeTypeStored(m_comboCodeType->currentIndex(), m_device.m_nCodeType);
    // Has to stand before the pages are applied, since the store function of the port looks at
    // this mode.
    m_device.m_nTransferMode = static_cast<uint8_t>(mode);

    const std::string name = ToCp936(m_editName->text());
    const bool log = m_checkLog->isChecked();
    if (CDeviceInfo* real = m_system.GetDevice(m_nLayout, m_nDevice)) {
        const bool open = real->m_log && real->m_log->IsOpen();
        // The log is reopened when the switch or the name changed, or when it should be on but is
        // not open. An unchanged name with an open log is left running. The comparison needs the
        // old name and flag, so the copy takes the new ones afterwards.
        if (log != (m_device.m_bLogEnabled != 0) || name != m_device.m_strName || (log && !open))
            m_system.ReopenDeviceLog(*real, name, log, mode, m_device.m_nAddress);
    }
    m_device.m_strName = name;
    m_device.m_bLogEnabled = log ? 1 : 0;

    for (DevicePage p : pages)
        if (DeviceFieldPage* page = Page(p)) page->Apply(m_device);
    // The extra pages of the tab set in use come after the field pages; for modes other than 3, 4
    // and 5 the list is empty.
    for (DeviceExtraPage* p : mode == 3 ? m_extraA : mode == 4 || mode == 5 ? m_extraB : std::vector<DeviceExtraPage*>{})
        p->Apply(*this);
    // Closes the dialog with the accepted result. The edited settings are now in m_device; nothing
    // here writes them back to the system.
    QDialog::accept();
}

// The network number is in bits 16 to 23 and the address in bits 0 to 7: 0x00020005 gives network
// 2, address 5, shown as "2:5". The new address goes to the system and the real device at once, so
// cancelling the dialog does not take it back.
void CDeviceParamDlg::OnAddressReply(uint32_t wParam) {
    m_timer->stop();
    const auto network = static_cast<uint8_t>(wParam >> 16);
    const auto address = static_cast<uint8_t>(wParam);
    m_system.m_nNetworkNo = network;
    m_device.m_nAddress = address;
    m_device.m_bAddressLost = 0;
    m_editAddress->setText(QStringLiteral("%1:%2").arg(network).arg(address));
    setWindowTitle(m_strCaption + U("-设备地址设定完成"));
    if (CDeviceInfo* real = m_system.GetDevice(m_nLayout, m_nDevice)) {
        real->m_bOffline = 0;
        real->m_bAddressLost = 0;
        real->m_nAddress = address;
        // What was queued for the old address is void: each builder is
        // stopped and joined before its item goes, then the frames already
        // cut for this device leave the wire queue.
        for (CMessageItem& item : real->m_queue)
            if (item.m_hThread && item.m_hThread->joinable()) {
                // The join waits until the builder has ended, since its thread must not outlive
                // the queue item it belongs to. Until then this call blocks.
                item.m_hThread->request_stop();
                item.m_hThread->join();
            }
        real->m_queue.clear();
        auto& wire = m_system.g_wireQueue;
        // Counts down because erase moves the later frames forward; those have been examined
        // already. Counting up would skip the frame after each one removed.
        for (size_t i = wire.size(); i-- > 0;)
            if (wire[i].m_nLayout == m_nLayout && wire[i].m_nDevice == m_nDevice)
                wire.erase(wire.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Called after both queues are free of the old address, so what the callback queues for the
    // new address is not thrown away.
    if (m_onAddressAssigned) m_onAddressAssigned(m_nLayout, m_nDevice);
    const int kind = m_device.m_nControllerKind;
    // Controller kinds 5, 6 and 7 go with modes 3, 4 and 5, so kind 6 in another mode is moved to
    // mode 4. The new mode is only in the copy until OK, while the device already has its address;
    // the Cancel button is disabled from here on.
    if (kind >= 5 && kind <= 7 && m_device.m_nTransferMode != kind - 2) {
        m_device.m_nTransferMode = static_cast<uint8_t>(kind - 2);
        m_comboMode->setCurrentIndex(kind - 2);
        UpdatePageSet(false);
        m_cancel->setEnabled(false);
    }
}

// A second call while the timer runs starts the full wait again, so it should follow each request
// sent.
void CDeviceParamDlg::ArmAddressTimeout(int ms) { m_timer->start(ms); }

void CDeviceParamDlg::Message(const QString& text, const QString& title) {
    // A hook replaces the box completely, so nothing waits for a click when one is set.
    if (m_messageHook) m_messageHook(text, title);
    else QMessageBox::information(this, title, text);
}

}  // namespace sparvik
