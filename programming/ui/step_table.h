// The step list of the two process dialogs and the eleven step edits they
// share (same control ids in both).
#pragma once

#include <QTableWidget>
#include <array>
#include <string>

#include "programming/process_step_model.h"
#include "programming/ui/dialog_kit.h"

class QGridLayout;

namespace sparvik {

// List 1179 with its twelve centred columns; widths are the given ones or
// what the header needs, whichever is wider.
QTableWidget* MakeStepTable(QWidget* parent, const std::array<int, kStepColumns>& widths);
void SetStepRow(QTableWidget* table, int row, const std::array<std::string, kStepColumns>& cells);

// The edits 1042 ... 1063 with their labels, and 1297-1300 of the pulse.
struct StepEdits {
    QLineEdit *allowance, *sparkGap, *current, *power, *wireSpeed, *speedLimit, *tracking, *customCode,
        *pulseWidth, *intervalRatio, *negPressure;
    void Build(QWidget* parent, QGridLayout* grid, int row, int limitId, int customId);
    void Show(const StepEditTexts& t);
    StepEditTexts Texts() const;
    QLineEdit* EditOf(StepField f) const;
};

// Edits 1057, 1055, 1056 and labels 1297-1300 follow the custom code.
void EnablePulseControls(QWidget* window, bool on);
// The custom code edit's text read as "not 0".
bool CustomCodeSet(const QLineEdit* edit);

}  // namespace sparvik
