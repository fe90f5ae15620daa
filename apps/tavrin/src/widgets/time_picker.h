#pragma once

#include "tavrin/widgets/action_dialogs.h"

#include <QString>
#include <QTime>
#include <QTimeEdit>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// A time picker: hours and minutes ("timePickerEdit", 24-hour clock) and OK / Cancel.
class TimePickerDialog : public ActionDialog {
    Q_OBJECT
public:
    TimePickerDialog(QWidget* parent, const QString& title, QTime initial);
    QTimeEdit* editor() const noexcept { return m_edit; }
    // The chosen hour and minute (no seconds).
    QTime selectedTime() const;

private:
    QTimeEdit* m_edit;
};

// The chosen time, none when cancelled.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* parent, QString title, QTime initial);

} // namespace tavrin
