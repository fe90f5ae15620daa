#pragma once

#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <optional>

class QCalendarWidget;

namespace tavrin {

namespace DialogText {
inline const QString ok = QStringLiteral("确定");
inline const QString cancel = QStringLiteral("取消");
} // namespace DialogText

// A centred modal dialog of the theme: surface card with the card radius, a title, a body column and a row of
// buttons at the end. Opened with open(); tests find it as QApplication::activeModalWidget() and press the buttons
// "dialogOk" / "dialogCancel" (or any button by its object name). All texts are plain text.
class ActionDialog : public QDialog {
    Q_OBJECT
public:
    ActionDialog(QWidget* parent, const QString& title, const QString& message = {});

    QVBoxLayout* body() const noexcept { return m_body; }
    QLabel* messageLabel() const noexcept { return m_message; }
    // A button at the end of the row; accepting ones close with Accepted, others with Rejected.
    QPushButton* addButton(const QString& objectName, const QString& text, bool accepts, const char* variant = "text");
    // The usual pair: "dialogCancel" then "dialogOk".
    void addOkCancel(const QString& okText = DialogText::ok, const QString& cancelText = DialogText::cancel,
                     bool destructive = false);
    QPushButton* okButton() const noexcept { return m_ok; }

    // open() and wait for the result (Rejected when destroyed while open).
    QCoro::Task<int> run();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QLabel* m_message;
    QPushButton* m_ok = nullptr;
};

// Asks to confirm; true when confirmed.
QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString message, QString confirmText = DialogText::ok,
                                bool destructive = false);
// One line of text ("dialogInput"); none when cancelled. The text is returned as typed.
QCoro::Task<std::optional<QString>> textInputDialog(QWidget* parent, QString title, QString placeholder = {},
                                                    QString initial = {});
// One of the options (buttons "choice0", "choice1", ...); none when cancelled.
QCoro::Task<std::optional<int>> choiceDialog(QWidget* parent, QString title, QStringList options);

// A date picker with limits: a calendar ("datePickerCalendar") limited to [first, last] and OK / Cancel. An
// initial date outside the limits is clamped to the nearest limit (and shown so), an invalid one becomes today
// clamped. Returns the chosen date, none when cancelled.
class DatePickerDialog : public ActionDialog {
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, const QString& title, QDate initial, QDate first, QDate last);
    QCalendarWidget* calendar() const noexcept { return m_calendar; }
    QDate selectedDate() const;
    // initial clamped into [first, last].
    static QDate clampDate(QDate initial, QDate first, QDate last);

private:
    QCalendarWidget* m_calendar;
};

QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QString title, QDate initial, QDate first, QDate last);

} // namespace tavrin
