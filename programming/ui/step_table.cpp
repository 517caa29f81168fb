/*
 * Builds the step list and the edits for a single step, and moves texts between these widgets and
 * the model's strings. MakeStepTable returns a table without rows, so the caller adds a row before
 * SetStepRow fills it. StepEdits holds bare pointers with no initial value, so Build must run
 * before Show, Texts or EditOf. EnablePulseControls works apart from those pointers and finds its
 * widgets by object name.
 */
#include "programming/ui/step_table.h"

#include <QGridLayout>
#include <QHeaderView>

#include "programming/dialog_numbers.h"

namespace sparvik {

QTableWidget* MakeStepTable(QWidget* parent, const std::array<int, kStepColumns>& widths) {
    auto* t = new QTableWidget(0, kStepColumns, parent);
    t->setObjectName(IdName(1179));
    // The column index ties these headings to the widths here and to the cells in SetStepRow, so
    // all three must change order together.
    const char8_t* heads[kStepColumns] = {u8"工步", u8"余量", u8"火花位", u8"电流", u8"丝速", u8"脉宽",
                                          u8"脉间", u8"功放", u8"限速", u8"跟踪", u8"负压", u8"自定义"};
    QStringList labels;
    for (const auto* h : heads) labels << U8(h);
    t->setHorizontalHeaderLabels(labels);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    const QFontMetrics fm(t->horizontalHeader()->font());
    int total = 0;
    for (int c = 0; c < kStepColumns; ++c) {
        // Measured in the header's own font: a given width of 40 under a 36 pixel heading becomes
        // 52. The sum uses the widened value, so the minimum width covers it too.
        const int w = std::max(widths[static_cast<size_t>(c)], fm.horizontalAdvance(labels[c]) + 16);
        t->setColumnWidth(c, w);
        total += w;
    }
    t->setMinimumWidth(total + 4);
    return t;
}

void SetStepRow(QTableWidget* table, int row, const std::array<std::string, kStepColumns>& cells) {
    for (int c = 0; c < kStepColumns; ++c) {
        auto* item = new QTableWidgetItem(FromModel(cells[static_cast<size_t>(c)]));
        item->setTextAlignment(Qt::AlignCenter);
        // The table takes ownership and deletes the item it replaces, so a row can be refilled
        // freely. The row must already exist, as setItem does not add one.
        table->setItem(row, c, item);
    }
}

void StepEdits::Build(QWidget* parent, QGridLayout* grid, int row, int limitId, int customId) {
    // Each entry holds the address of a member pointer, which lets one loop create and store all
    // the edits. Their order here decides their place on the grid.
    struct Spec { QLineEdit** edit; int id; const char8_t* label; int labelId; const char8_t* unit; } specs[] = {
        {&allowance, 1042, u8"余量", 0, u8"μm"},      {&sparkGap, 1045, u8"火花位", 0, u8"μm"},
        {&current, 1043, u8"电流", 0, u8"A"},          {&power, 1057, u8"功放", 0, nullptr},
        {&wireSpeed, 1044, u8"丝速", 0, nullptr},      {&speedLimit, limitId, u8"限速", 0, u8"Hz"},
        {&tracking, 1058, u8"跟踪", 0, nullptr},       {&customCode, customId, u8"自定义", 0, nullptr},
        {&pulseWidth, 1055, u8"脉宽", 1297, u8"us"},   {&intervalRatio, 1056, u8"脉间", 1299, u8"倍数"},
        {&negPressure, 1063, u8"负压", 0, nullptr},
    };
    int i = 0;
    for (const Spec& s : specs) {
        // Two entries share a grid row, each taking three columns for label, edit and unit. Entry
        // 9 goes to row + 4, column 3; the last, entry 10, sits alone in row + 5.
        const int r = row + i / 2, c = (i % 2) * 3;
        *s.edit = MakeEdit(parent, s.id);
        (*s.edit)->setMaximumWidth(70);
        grid->addWidget(MakeLabel(parent, s.labelId, U8(s.label)), r, c);
        grid->addWidget(*s.edit, r, c + 1);
        // A unit takes the id after its label's, so 1297 gives 1298; 0 is passed on as 0, not
        // turned into 1.
        if (s.unit) grid->addWidget(MakeLabel(parent, s.labelId ? s.labelId + 1 : 0, U8(s.unit)), r, c + 2);
        ++i;
    }
}

// setText emits textChanged as each edit changes, so a slot on it can see new texts mixed with old
// ones.
void StepEdits::Show(const StepEditTexts& t) {
    allowance->setText(FromModel(t.allowance));
    sparkGap->setText(FromModel(t.sparkGap));
    current->setText(FromModel(t.current));
    power->setText(FromModel(t.power));
    wireSpeed->setText(FromModel(t.wireSpeed));
    speedLimit->setText(FromModel(t.speedLimit));
    tracking->setText(FromModel(t.tracking));
    customCode->setText(FromModel(t.customCode));
    pulseWidth->setText(FromModel(t.pulseWidth));
    intervalRatio->setText(FromModel(t.intervalRatio));
    negPressure->setText(FromModel(t.negPressure));
}

StepEditTexts StepEdits::Texts() const {
    const auto s = [](QLineEdit* e) { return ToModel(e->text()); };
    // Values are matched by position, and two swapped entries would still compile.
    return {s(allowance), s(sparkGap), s(current),    s(power),         s(wireSpeed),  s(speedLimit),
            s(tracking),  s(customCode), s(pulseWidth), s(intervalRatio), s(negPressure)};
}

QLineEdit* StepEdits::EditOf(StepField f) const {
    switch (f) {
        case StepField::Allowance: return allowance;
        case StepField::SparkGap: return sparkGap;
        case StepField::Current: return current;
        case StepField::Power: return power;
        case StepField::WireSpeed: return wireSpeed;
        case StepField::SpeedLimit: return speedLimit;
        case StepField::Tracking: return tracking;
        case StepField::CustomCode: return customCode;
        case StepField::PulseWidth: return pulseWidth;
        case StepField::IntervalRatio: return intervalRatio;
        case StepField::NegPressure: return negPressure;
        case StepField::None: break;
    }
    // Callers must expect null for StepField::None.
    return nullptr;
}

void EnablePulseControls(QWidget* window, bool on) {
    // The ids must agree with those Build hands out. findChildren searches at any depth, and an id
    // without a widget is simply passed over.
    for (int id : {1057, 1055, 1056, 1297, 1298, 1299, 1300})
        for (QWidget* w : window->findChildren<QWidget*>(IdName(id))) w->setEnabled(on);
}

bool CustomCodeSet(const QLineEdit* edit) {
    const auto v = ParseNumber(edit->text().toStdString());
    // The number is compared, not the text, so any spelling that parses to zero counts as unset,
    // as does text that yields no number.
    return v && *v != 0.0;
}

}  // namespace sparvik
