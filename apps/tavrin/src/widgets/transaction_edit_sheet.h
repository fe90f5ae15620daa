#pragma once

#include "common/json.h"
#include "ledger_core/models/transaction.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTime>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

class AppState;
class SegmentedControl;

// The form of the transaction edit sheet: type (expense, income, transfer; refunds and adjustments keep theirs),
// amount, category, account and target account of the transaction's currency, date and time, merchant,
// description, and "保存". The lists are read again on every announcement of the state; the typed values stay.
class TransactionEditForm : public QWidget {
    Q_OBJECT
public:
    // The segment ids of the type control.
    enum TypeSegment { expenseSegment = 0, incomeSegment = 1, transferSegment = 2 };

    TransactionEditForm(AppState& state, const Transaction& transaction, QWidget* parent = nullptr);

    // What differs from the transaction, key by key. None (and the snack bar "金额格式不对") when the amount does
    // not read.
    std::optional<Json> patch();

    const QString& type() const noexcept { return m_type; }
    const std::optional<QString>& category() const noexcept { return m_category; }
    const std::optional<QString>& account() const noexcept { return m_account; }
    const std::optional<QString>& targetAccount() const noexcept { return m_target; }
    QDate date() const noexcept { return m_date; }
    // Hours and minutes.
    QTime time() const noexcept { return m_time; }
    // The limits of the date picker: 1 January 2000 to the day of the moment 24 hours from the ledger's now.
    QDate firstDate() const;
    QDate lastDate() const;

    // Null for refunds and adjustments.
    SegmentedControl* typeControl() const noexcept { return m_typeControl; }
    QLineEdit* amountField() const noexcept { return m_amount; }
    QComboBox* categoryBox() const noexcept { return m_categoryBox; }
    QComboBox* accountBox() const noexcept { return m_accountBox; }
    QComboBox* targetBox() const noexcept { return m_targetBox; }
    QPushButton* dateButton() const noexcept { return m_dateButton; }
    QPushButton* timeButton() const noexcept { return m_timeButton; }
    QLineEdit* merchantField() const noexcept { return m_merchant; }
    QLineEdit* descriptionField() const noexcept { return m_description; }
    QPushButton* saveButton() const noexcept { return m_save; }

    // Re-reads the lists and shows the fields the form's type has.
    void refresh();

signals:
    void saveRequested();

private:
    void chooseType(int segment);
    QCoro::Task<void> chooseDate();
    QCoro::Task<void> chooseTime();
    void fillCategories();
    void fillAccounts();
    void showWhen();
    bool hasCategory() const;
    bool isTransfer() const;

    AppState& m_state;
    Transaction m_tx;
    QString m_type;
    std::optional<QString> m_category;
    std::optional<QString> m_account;
    std::optional<QString> m_target;
    QDate m_date;
    QTime m_time;
    // The user picked a date or a time: only then is the recorded instant replaced.
    bool m_whenChosen = false;
    SegmentedControl* m_typeControl = nullptr;
    QLineEdit* m_amount;
    QComboBox* m_categoryBox;
    QWidget* m_categoryBlock;
    QComboBox* m_accountBox;
    QComboBox* m_targetBox;
    QWidget* m_targetBlock;
    QPushButton* m_dateButton;
    QPushButton* m_timeButton;
    QLineEdit* m_merchant;
    QLineEdit* m_description;
    QPushButton* m_save;
};

// Opens the transaction edit sheet over context's window. Completes with true when a change was saved (through
// AppState::updateTransaction); false when nothing differed or the sheet was dismissed. A refused update shows the
// ledger's message and leaves the sheet open. The state is found above context (AppScope) unless given.
QCoro::Task<bool> showTransactionEditSheet(QWidget* context, Transaction transaction);
QCoro::Task<bool> showTransactionEditSheet(AppState& state, QWidget* context, Transaction transaction);

} // namespace tavrin
