#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavrin {

class AppState;
class BottomSheet;

// A field of a sheet's form with its label above it (the label's object name is the field's plus "Label").
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent);
// The label that labelledField put above the field.
QLabel* fieldLabelOf(const QWidget* field);

// A drop-down whose items stand for ids: shows the chosen id's item, or "未选择" when the id is none or not listed.
QComboBox* idComboBox(const QString& objectName, QWidget* parent);
void selectId(QComboBox* box, const std::optional<QString>& id);
// The id of the item at index, none for an item without one.
std::optional<QString> idAt(const QComboBox* box, int index);

// Runs redraw (guarded, at most once per event-loop turn) after every announcement of the state, for as long as
// owner lives. For the forms of sheets, which know their state without a scope above them.
void redrawOnChange(QWidget* owner, AppState& state, std::function<void()> redraw);

// Opens the sheet, waits until it closes and retires it; its result code.
QCoro::Task<int> runOnce(BottomSheet* sheet);

} // namespace tavrin
