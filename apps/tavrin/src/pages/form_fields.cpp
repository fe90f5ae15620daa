/*
 * Small helpers for dialog forms. Each field is created with the column's widget as parent, named
 * by objectName, wrapped with its caption in a FormField and added to the column. runForm waits
 * for the dialog's answer and reports whether it still applies to its page.
 */
#include "tavrin/pages/form_fields.h"

#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/form_field.h"
#include "tavrin/widgets/page.h"

namespace tavrin {

void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field) {
    column->addWidget(new FormField(label, field, {}, column->parentWidget()));
}

QLineEdit* addTextField(QVBoxLayout* column, const QString& objectName, const QString& label, const QString& hint) {
    auto* field = new QLineEdit(column->parentWidget());
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    addLabelled(column, label, field);
    return field;
}

QComboBox* addDropDown(QVBoxLayout* column, const QString& objectName, const QString& label) {
    auto* box = new QComboBox(column->parentWidget());
    box->setObjectName(objectName);
    addLabelled(column, label, box);
    return box;
}

std::optional<QString> chosenId(const QComboBox* box) {
    const QVariant value = box->currentData();
    // A negative index means nothing is chosen. An item with an invalid or null data value also
    // reads as none.
    if (box->currentIndex() < 0 || !value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

QCoro::Task<bool> runForm(ActionDialog* dialog, QPointer<Page> page) {
    QPointer<ActionDialog> open = dialog;
    const int answer = co_await dialog->run();
    // If the dialog was destroyed while waiting, it is neither touched nor deleted again.
    if (!open) {
        co_return false;
    }
    open->deleteLater();
    // Accepted alone is not enough: the page must still exist and be open.
    co_return answer == QDialog::Accepted&& page && !page->isClosed();
}

} // namespace tavrin
