/*
 * Shows a modal dialog for picking an hour and minute on a 24-hour clock that wraps around, and
 * wraps it in a coroutine. pickTime gives back the chosen time, or none when the dialog is
 * cancelled. The time is followed while the dialog is open, so no value has to be read from a
 * dialog that may already be deleted.
 */
#include "tavrin/widgets/time_picker.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace tavrin {

TimePickerDialog::TimePickerDialog(QWidget* parent, const QString& title, QTime initial) : ActionDialog(parent, title) {
    setObjectName(u"timePicker"_s);
    m_edit = new QTimeEdit(this);
    m_edit->setObjectName(u"timePickerEdit"_s);
    m_edit->setDisplayFormat(u"HH:mm"_s);
    m_edit->setWrapping(true);
    m_edit->setMinimumWidth(160);
    // An invalid initial time starts the picker at 00:00. A valid one drops its seconds, so
    // 09:30:45 shows as 09:30.
    const QTime start = initial.isValid() ? initial : QTime(0, 0);
    m_edit->setTime(QTime(start.hour(), start.minute()));
    body()->addWidget(m_edit);
    addOkCancel();
}

QTime TimePickerDialog::selectedTime() const {
    const QTime t = m_edit->time();
    // Rebuilding from hour and minute drops any seconds and milliseconds the editor holds.
    return QTime(t.hour(), t.minute());
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* parent, QString title, QTime initial) {
    // With WA_DeleteOnClose the dialog deletes itself on close, so the result is kept in chosen
    // rather than read back after run().
    QPointer<TimePickerDialog> dialog = new TimePickerDialog(parent, title, initial);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QTime chosen = dialog->selectedTime();
    // Each edit copies the new time into the coroutine's local variable while the dialog is alive.
    QObject::connect(dialog->editor(), &QTimeEdit::timeChanged, dialog,
                     [&chosen, d = dialog.data()] { chosen = d->selectedTime(); });
    const int result = co_await dialog->run();
    // Any result other than Accepted counts as cancelled.
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return chosen;
}

} // namespace tavrin
