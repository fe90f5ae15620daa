#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// A field of a dialog form: its caption above the widget (a FormField), added to the column.
void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field);
// A one-line text field with a label and a hint, named for tests.
QLineEdit* addTextField(QVBoxLayout* column, const QString& objectName, const QString& label, const QString& hint = {});
// A drop-down with a label, named for tests; fill it with addItem(text, value).
QComboBox* addDropDown(QVBoxLayout* column, const QString& objectName, const QString& label);
// The value of the current choice as an optional text: none for no choice or a null value.
std::optional<QString> chosenId(const QComboBox* box);

class ActionDialog;
class Page;

// Opens the form dialog and waits: true when it was confirmed and the page is still shown. The dialog is then
// deleted on the next turn of the event loop, so its fields can still be read right after; it is never deleted
// before the answer (unless its page goes first, which answers false).
QCoro::Task<bool> runForm(ActionDialog* dialog, QPointer<Page> page);

} // namespace tavrin
