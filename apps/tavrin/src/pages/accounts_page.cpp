/*
 * Shows the accounts page, which lists every account with its balance, active accounts first and
 * archived ones under a heading. It also opens dialogs to add an account or to edit, archive or
 * unarchive one. refresh rebuilds all rows from the ledger each time. The two dialog coroutines
 * build their form, await the dialog, and read the widget values while the dialog still exists.
 * Only then do they schedule its deletion and check that the page is still alive and open before
 * writing to the ledger. Any Error is shown as a snack.
 */
#include "tavrin/pages/accounts_page.h"

#include "ledger_core/ledger.h"
#include "ledger_core/models/money.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/form_field.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/typo.h"

#include "common/text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tavrin {

// The list order is also the order of the type combo box, built once and shared.
const QList<std::pair<AccountType, QString>>& accountTypeLabels() {
    static const QList<std::pair<AccountType, QString>> labels{
        {AccountType::cash, u"现金"_s},         {AccountType::bank, u"银行卡"_s},
        {AccountType::creditCard, u"信用卡"_s}, {AccountType::eWallet, u"电子钱包"_s},
        {AccountType::receivable, u"应收"_s},   {AccountType::payable, u"应付"_s},
        {AccountType::investment, u"投资"_s},
    };
    return labels;
}

// A type missing from the table falls back to its database name.
QString accountTypeLabel(AccountType type) {
    for (const auto& [value, label] : accountTypeLabels()) {
        if (value == type) {
            return label;
        }
    }
    return dbName(type);
}

// The first code, CNY, is what the new-account currency box shows selected by default.
const QStringList& newAccountCurrencies() {
    static const QStringList codes{u"CNY"_s, u"USD"_s, u"HKD"_s, u"JPY"_s, u"EUR"_s,
                                   u"GBP"_s, u"TWD"_s, u"SGD"_s, u"AUD"_s, u"CAD"_s};
    return codes;
}

namespace {

const QString kCny = u"CNY"_s;

// Each item stores the type as int data, and the current type is selected through findData. A
// value not in the table gives index -1, which leaves the box with no selection.
QComboBox* typeChoice(AccountType current) {
    auto* combo = new QComboBox;
    combo->setObjectName(u"accountType"_s);
    for (const auto& [value, label] : accountTypeLabels()) {
        combo->addItem(label, int(value));
    }
    combo->setCurrentIndex(combo->findData(int(current)));
    return combo;
}

QLineEdit* balanceField(const QString& text) {
    auto* field = new QLineEdit(text);
    field->setObjectName(u"accountBalance"_s);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return field;
}

// The balance text as the ledger takes it: trimmed, empty meaning zero.
qint64 balanceMinor(const QString& text, const QString& currency) {
    // Surrounding blanks are removed. Empty text is parsed as AccountText::zero, so a blank field
    // opens the account at zero.
    const QString clean = trimmed(text);
    return Money::parse(clean.isEmpty() ? AccountText::zero : clean, currency).amountMinor();
}

// CNY accounts show only the type label. Any other currency is appended after the separator, as in
// the label, separator and "USD".
QString accountSubtitle(const Account& account) {
    QString subtitle = accountTypeLabel(account.type);
    if (account.currency != kCny) {
        subtitle += AccountText::subtitleSeparator + account.currency;
    }
    return subtitle;
}

} // namespace

AccountsPage::AccountsPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"accountsPage"_s);
    HeaderBar* header = addHeader(AccountText::title);
    QToolButton* add = header->addAction(u"addAccount"_s, Icons::icon(Icons::add, colors().ink), AccountText::add);
    // launchGuarded runs the coroutine, so the click handler returns at once.
    connect(add, &QToolButton::clicked, this, [this] { launchGuarded(this, addAccount()); });
    m_rows = addScrollBody(0, QMargins(8, 4, 8, 24));
}

void AccountsPage::refresh() {
    // Old rows are removed before rebuilding, so repeated refreshes do not stack duplicates.
    clearRows(m_rows);
    Ledger& ledger = state().ledger();
    const QList<Account> accounts = ledger.listAccounts(true);
    const TavrinColors c = colors();
    auto addRow = [&](const Account& account) {
        auto* row = new ListRow(account.name, accountSubtitle(account));
        row->setObjectName(u"account:"_s + account.id);
        Typo::apply(row->subtitleLabel(), TypoRole::bodySmall);
        if (account.isArchived) {
            row->titleLabel()->setColor(c.muted);
        }
        QString balance;
        try {
            // The balance comes from the ledger, not from the opening balance stored on the
            // account.
            balance = fmtMoney(ledger.balance(account.id).amountMinor(), account.currency);
        } catch (const Error&) {
            balance = u"—"_s; // a synchronised row in a currency this build does not know
        }
        QLabel* trailing = row->setTrailingText(balance);
        Typo::apply(trailing, TypoRole::titleMedium);
        // The account is captured by value, so the dialog edits the snapshot taken at this
        // refresh.
        connect(row, &ListRow::clicked, this, [this, account] { launchGuarded(this, editAccount(account)); });
        m_rows->addWidget(row);
    };
    // The first pass adds active rows and only notes whether any archived ones exist. The second
    // pass, under the heading, adds those archived rows.
    bool anyArchived = false;
    for (const Account& account : accounts) {
        if (account.isArchived) {
            anyArchived = true;
        } else {
            addRow(account);
        }
    }
    if (anyArchived) {
        QLabel* heading = Typo::label(AccountText::archivedHeading, TypoRole::bodySmall);
        heading->setObjectName(u"archivedHeading"_s);
        heading->setContentsMargins(16, 16, 16, 4);
        m_rows->addWidget(heading);
        for (const Account& account : accounts) {
            if (account.isArchived) {
                addRow(account);
            }
        }
    }
    // The stretch keeps rows packed at the top when the list is short.
    m_rows->addStretch(1);
}

QCoro::Task<void> AccountsPage::addAccount() {
    QPointer<AccountsPage> self(this);
    // The dialog is held through a QPointer because it may be destroyed while run() is awaited.
    QPointer<ActionDialog> dialog = new ActionDialog(this, AccountText::newAccountTitle);
    auto* name = new QLineEdit;
    name->setObjectName(u"accountName"_s);
    QComboBox* type = typeChoice(AccountType::bank);
    auto* currency = new QComboBox;
    currency->setObjectName(u"accountCurrency"_s);
    currency->addItems(newAccountCurrencies());
    QLineEdit* balance = balanceField(AccountText::zero);
    dialog->body()->addWidget(new FormField(AccountText::name, name));
    dialog->body()->addWidget(new FormField(AccountText::type, type));
    dialog->body()->addWidget(new FormField(AccountText::currency, currency));
    dialog->body()->addWidget(new FormField(AccountText::currentBalance, balance));
    dialog->addOkCancel(AccountText::add, AccountText::cancel);
    name->setFocus();

    const int result = co_await dialog->run();
    // The form widgets belong to the dialog, so none of them may be read once it is gone.
    if (!dialog) {
        co_return;
    }
    const QString nameText = name->text();
    const auto chosenType = AccountType(type->currentData().toInt());
    const QString chosenCurrency = currency->currentText();
    const QString balanceText = balance->text();
    // The values were copied above because deleteLater removes the widgets along with the dialog.
    dialog->deleteLater();
    // The page may have been closed or deleted during the dialog. In that case nothing is written.
    if (result != QDialog::Accepted || !self || self->isClosed()) {
        co_return;
    }
    try {
        // The balance is parsed in the currency chosen in the dialog. An Error from parsing or
        // from the state shows as a snack.
        self->state().addAccount(nameText, chosenType, chosenCurrency, balanceMinor(balanceText, chosenCurrency));
    } catch (const Error& e) {
        self->snack(e.toString());
    }
}

QCoro::Task<void> AccountsPage::editAccount(Account account) {
    QPointer<AccountsPage> self(this);
    TransactionFilter onAccount;
    onAccount.accountId = account.id;
    // Reading at most one transaction filtered to this account is enough to learn whether any
    // exist. The result only adds the currencyLocked hint under the balance field.
    const bool hasTransactions = !state().ledger().listTransactions(1, onAccount).isEmpty();

    QPointer<ActionDialog> dialog = new ActionDialog(this, account.name);
    auto* name = new QLineEdit(account.name);
    name->setObjectName(u"accountName"_s);
    QComboBox* type = typeChoice(account.type);
    QString opening;
    try {
        // If the currency is unknown to Money, the field falls back to the raw minor-unit integer.
        opening = Money(account.initialBalanceMinor, account.currency).toDecimalString();
    } catch (const Error&) {
        opening = QString::number(account.initialBalanceMinor);
    }
    QLineEdit* balance = balanceField(opening);
    dialog->body()->addWidget(new FormField(AccountText::name, name));
    dialog->body()->addWidget(new FormField(AccountText::type, type));
    dialog->body()->addWidget(
        new FormField(AccountText::openingBalancePrefix + account.currency + AccountText::openingBalanceSuffix, balance,
                      hasTransactions ? AccountText::currencyLocked : QString()));

    // The button pressed decides what is done; the dialog's result only says whether one of them closed it.
    auto action = std::make_shared<QString>();
    // Each action button records its word when clicked. The shared_ptr keeps that word alive for
    // the connection's lambda and for the code after the await.
    auto addActionButton = [&](const QString& objectName, const QString& text, const QString& word) {
        QPushButton* button = dialog->addButton(objectName, text, true);
        connect(button, &QPushButton::clicked, dialog, [action, word] { *action = word; });
    };
    // An archived account offers unarchive, and any other account offers archive.
    if (account.isArchived) {
        addActionButton(u"accountUnarchive"_s, AccountText::unarchive, u"unarchive"_s);
    } else {
        addActionButton(u"accountArchive"_s, AccountText::archive, u"archive"_s);
    }
    // Cancel records no word, so action stays empty and the check after the dialog ignores the
    // close.
    dialog->addButton(u"dialogCancel"_s, AccountText::cancel, false);
    addActionButton(u"dialogOk"_s, AccountText::save, u"save"_s);

    const int result = co_await dialog->run();
    if (!dialog) {
        co_return;
    }
    const QString nameText = name->text();
    const auto chosenType = AccountType(type->currentData().toInt());
    const QString balanceText = balance->text();
    dialog->deleteLater();
    if (result != QDialog::Accepted || action->isEmpty() || !self || self->isClosed()) {
        co_return;
    }
    try {
        Ledger& ledger = self->state().ledger();
        if (*action == u"archive"_s) {
            ledger.archiveAccount(account.id);
        } else if (*action == u"unarchive"_s) {
            ledger.unarchiveAccount(account.id);
        } else {
            // The balance is parsed in the account's existing currency, since this dialog offers
            // no currency choice.
            ledger.updateAccount(account.id, balanceMinor(balanceText, account.currency), nameText, chosenType);
        }
        // Listeners are notified only after the archive, unarchive or update succeeded.
        self->state().notifyListeners();
    } catch (const Error& e) {
        self->snack(e.toString());
    }
}

} // namespace tavrin
