// Small pieces every programming dialog uses: controls named by their
// control id, texts from UTF-8 literals and CP936 model strings, reading a
// field as a number with the standard refusal, and the hooks through which
// an opener or a test answers the questions a dialog asks.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/field_number.h"
#include "widgets/instrument_widgets.h"

namespace sparvik {

inline QString U8(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }
QString FromModel(const std::string& cp936);
std::string ToModel(const QString& s);

// The object name of a control is its id, so a test or a style finds it.
QString IdName(int id);
template <typename W>
W* Named(QWidget* parent, int id) {
    return parent->findChild<W*>(IdName(id));
}

QLineEdit* MakeEdit(QWidget* parent, int id, const QString& text = {});
QCheckBox* MakeCheck(QWidget* parent, int id, const QString& caption);
QRadioButton* MakeRadio(QWidget* parent, int id, const QString& caption);
QComboBox* MakeCombo(QWidget* parent, int id, const QStringList& items);
QPushButton* MakeButton(QWidget* parent, int id, const QString& caption);
QLabel* MakeLabel(QWidget* parent, int id, const QString& caption);
CiLabelX* MakeInstrumentLabel(QWidget* parent, int id, const QString& caption);
void SetInstrumentCaption(CiLabelX* label, const QString& caption);

// How a dialog shows a message (text, title, information or error); tests
// record them instead.
using MessageHook = std::function<void(const QString& text, const QString& title, bool error)>;
void ShowMessage(const MessageHook& hook, QWidget* parent, const QString& text, const QString& title, bool error);

// A field that is not a number: the standard refusal, the focus into the
// field, nothing returned.
std::optional<double> ReadNumberField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog);
std::optional<int> ReadIntField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog);
void RefuseField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog);
// The same with the refusal's own text (one that names the field).
void RefuseField(QLineEdit* edit, const MessageHook& hook, QWidget* dialog, const QString& text);
// The edit's text read as a number of the field (finite, within its range,
// whole where the field is): the value, or the refusal naming the field
// shown, the edit focused and nothing.
std::optional<double> ReadEditField(QLineEdit* edit, const NumberField& field, const MessageHook& hook,
                                    QWidget* dialog);

// The single-value input dialog, replaceable by a test: mode and preset
// text in, the typed text out (nothing on Cancel).
using ValueInputHook = std::function<std::optional<QString>(int mode, const QString& preset)>;
std::optional<QString> AskValue(const ValueInputHook& hook, QWidget* parent, int mode, const QString& preset);

}  // namespace sparvik
