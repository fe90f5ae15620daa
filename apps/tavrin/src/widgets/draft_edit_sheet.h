#pragma once

#include "common/json.h"
#include "ledger_core/models/draft.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavrin {

class AppState;
class BottomSheet;

// Commits the draft with the edits the sheet worked out; throws the ledger's refusal.
using DraftCommitFn = std::function<void(const Json& edits)>;

// The form of the draft edit sheet: amount, category (expense and income only, with "＋ 新建分类…"), account (and
// target account for a transfer) and description over the draft's payload, and "确认记账". The lists are read
// again on every announcement of the state; the typed values stay.
class DraftEditForm : public QWidget {
    Q_OBJECT
public:
    DraftEditForm(AppState& state, const Draft& draft, QWidget* parent = nullptr);

    // The edits map: only the keys whose value differs from the payload. None (and the snack bar "金额格式不对")
    // when the amount does not read.
    std::optional<Json> edits();

    // The working values.
    const std::optional<QString>& category() const noexcept { return m_category; }
    const std::optional<QString>& account() const noexcept { return m_account; }
    const std::optional<QString>& targetAccount() const noexcept { return m_target; }

    QLineEdit* amountField() const noexcept { return m_amount; }
    // Null unless the type is expense or income.
    QComboBox* categoryBox() const noexcept { return m_categoryBox; }
    QComboBox* accountBox() const noexcept { return m_accountBox; }
    // Null unless the type is transfer.
    QComboBox* targetBox() const noexcept { return m_targetBox; }
    QLineEdit* descriptionField() const noexcept { return m_description; }
    QPushButton* confirmButton() const noexcept { return m_confirm; }

    // Re-reads the categories and accounts.
    void refresh();

signals:
    void confirmed();

private:
    void categoryActivated(int index);
    QCoro::Task<void> createCategory();
    void fillCategories();
    void fillAccounts(QComboBox* box, const std::optional<QString>& chosen);

    AppState& m_state;
    Json m_payload;
    QString m_type;
    QString m_currency;
    std::optional<QString> m_category;
    std::optional<QString> m_account;
    std::optional<QString> m_target;
    QLineEdit* m_amount;
    QComboBox* m_categoryBox = nullptr;
    QComboBox* m_accountBox;
    QComboBox* m_targetBox = nullptr;
    QLineEdit* m_description;
    QPushButton* m_confirm;
    bool m_asking = false;
};

// Opens the draft edit sheet over context's window and completes with the edits map once "确认记账" succeeded, or
// with none when the sheet was dismissed. With commit given, "确认记账" runs it with the edits and the sheet closes
// only when it returns; a LedgerException it throws is shown in a snack bar and the sheet stays open with the
// user's typing. Without commit the sheet closes with the edits at once.
// The state is found above context (AppScope).
QCoro::Task<std::optional<Json>> showDraftEditSheet(QWidget* context, Draft draft, DraftCommitFn commit = {});
QCoro::Task<std::optional<Json>> showDraftEditSheet(AppState& state, QWidget* context, Draft draft,
                                                    DraftCommitFn commit = {});

} // namespace tavrin
