#pragma once

#include "ledger_core/models/account.h"
#include "ledger_core/models/enums.h"
#include "tavrin/widgets/page.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <utility>

namespace tavrin {

namespace AccountText {
inline const QString title = QStringLiteral("账户");
inline const QString archivedHeading = QStringLiteral("已归档");
inline const QString subtitleSeparator = QStringLiteral(" · ");
inline const QString newAccountTitle = QStringLiteral("新账户");
inline const QString name = QStringLiteral("名称");
inline const QString type = QStringLiteral("类型");
inline const QString currency = QStringLiteral("币种");
inline const QString currentBalance = QStringLiteral("当前余额");
inline const QString openingBalancePrefix = QStringLiteral("期初余额（");
inline const QString openingBalanceSuffix = QStringLiteral("）");
inline const QString currencyLocked = QStringLiteral("币种已有交易，不能改");
inline const QString add = QStringLiteral("添加");
inline const QString cancel = QStringLiteral("取消");
inline const QString save = QStringLiteral("保存");
inline const QString archive = QStringLiteral("归档");
inline const QString unarchive = QStringLiteral("恢复");
inline const QString zero = QStringLiteral("0");
} // namespace AccountText

// The account types with their labels, in the order the dialogs offer them.
const QList<std::pair<AccountType, QString>>& accountTypeLabels();
QString accountTypeLabel(AccountType type);
// The currencies a new account may be opened in, in the order offered.
const QStringList& newAccountCurrencies();

// The account page: every account with its balance, active ones first, then the archived ones under a heading.
// A tap opens the account's dialog (rename, retype, opening balance, archive or restore); the add button opens the
// new-account dialog. Rows are "account:<id>", the heading "archivedHeading", the add button "addAccount"; the
// dialogs' fields "accountName", "accountType", "accountCurrency", "accountBalance" and buttons "dialogOk",
// "dialogCancel", "accountArchive" / "accountUnarchive".
class AccountsPage : public Page {
    Q_OBJECT
public:
    explicit AccountsPage(AppState& state, QWidget* parent = nullptr);

    // The dialogs, awaited (tests call them through the buttons and rows).
    QCoro::Task<void> addAccount();
    QCoro::Task<void> editAccount(Account account);

protected:
    void refresh() override;

private:
    QVBoxLayout* m_rows;
};

} // namespace tavrin
