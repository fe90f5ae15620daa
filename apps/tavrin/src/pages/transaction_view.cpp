/*
 * Turns ledger transactions into the texts of the records list, the home tile and the detail
 * sheet. NameBook::read fills two id-to-name hashes once, and tileTitle and tileSubtitle then
 * resolve every line through that book instead of the ledger. Amounts go through moneyText, and
 * through amountOf, which turns a posting that cannot be sized into 0. daySum and groupByDay work
 * on the list as handed to them and keep no state between calls.
 */
#include "tavrin/pages/transaction_view.h"

#include "common/numbers.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/money.h"
#include "tavrin/app_texts.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/widgets/display.h"

using namespace Qt::StringLiterals;

namespace tavrin {

NameBook NameBook::read(Ledger& ledger) {
    NameBook book;
    for (const Account& account : ledger.listAccounts(true)) {
        // QHash::insert replaces an existing entry, so if an id comes back twice the later name
        // wins.
        book.m_accounts.insert(account.id, account.name);
    }
    for (const Category& category : ledger.listCategories()) {
        book.m_categories.insert(category.id, category.name);
    }
    return book;
}

QString NameBook::account(const std::optional<QString>& id) const {
    if (!id) {
        return AppText::noAccount;
    }
    // An id with no record falls back to the id text itself, so a line never shows blank for a
    // missing account.
    return m_accounts.value(*id, *id);
}

QString NameBook::category(const std::optional<QString>& id) const {
    if (!id) {
        return AppText::uncategorized;
    }
    return m_categories.value(*id, *id);
}

QString moneyText(qint64 minor, const QString& currency) {
    // fmtMoney is only reached with a currency that Currency::isKnown accepts. Any other code
    // prints the raw minor units with no decimal point, e.g. 2850 and "XYZ" give "2850 XYZ".
    if (!Currency::isKnown(currency)) {
        return QString::number(minor) + u" "_s + currency;
    }
    return fmtMoney(minor, currency);
}

qint64 amountOf(const Transaction& tx) {
    try {
        return tx.amountMinor();
    } catch (const StateError&) {
        return 0; // a posting of the most negative amount: nothing sensible to show
    }
}

QString signedAmountText(const Transaction& tx) {
    // The sign of the type as fmtSigned gives it, on an amount that always formats.
    Transaction probe;
    probe.type = tx.type;
    probe.currency = AppText::defaultCurrency;
    const QString zero = fmtSigned(probe);
    // Only a leading '-' or '+' is kept, so a type whose zero text has no sign adds nothing. If
    // fmtSigned starts an expense with '-', the result is "-" followed by moneyText of the real
    // amount.
    const QString sign = zero.startsWith(u'-') || zero.startsWith(u'+') ? zero.left(1) : QString();
    return sign + moneyText(amountOf(tx), tx.currency);
}

std::optional<QString> sourceAccountOf(const Transaction& tx) {
    if (tx.postings.isEmpty()) {
        return std::nullopt;
    }
    // accountId() is only asked once at least one posting exists.
    return tx.accountId();
}

std::optional<QString> targetAccountOf(const Transaction& tx) {
    if (tx.type != TransactionType::transfer) {
        return std::nullopt;
    }
    // The loop only checks that some leg is positive; the account returned comes from
    // toAccountId(), not from that posting.
    for (const Posting& p : tx.postings) {
        if (p.amountMinor > 0) {
            return tx.toAccountId();
        }
    }
    return std::nullopt;
}

QString sourceLabel(Source source) {
    // Five sources have their own text. Manual, share and screenshot, and any value outside the
    // enum, reach dbName below.
    switch (source) {
    case Source::chat:
        return RecordsText::sourceChat;
    case Source::notification:
        return RecordsText::sourceNotification;
    case Source::import_:
        return RecordsText::sourceImport;
    case Source::recurring:
        return RecordsText::sourceRecurring;
    case Source::mcp:
        return RecordsText::sourceMcp;
    case Source::manual:
    case Source::share:
    case Source::screenshot:
        break;
    }
    return dbName(source);
}

QString tileTitle(const Transaction& tx, const NameBook& names) {
    // An empty description counts as absent, so the line falls back to the transfer label or the
    // category name.
    if (tx.description && !tx.description->isEmpty()) {
        return *tx.description;
    }
    return tx.type == TransactionType::transfer ? RecordsText::transfer : names.category(tx.categoryId);
}

QString tileSubtitle(const Transaction& tx, const NameBook& names) {
    if (tx.type == TransactionType::transfer) {
        // Either side with no account shows AppText::noAccount, e.g. "<from> → —" for a transfer
        // with no positive leg.
        return names.account(sourceAccountOf(tx)) + RecordsText::arrow + names.account(targetAccountOf(tx));
    }
    QString text = names.category(tx.categoryId) + RecordsText::separator + names.account(sourceAccountOf(tx));
    if (tx.source != Source::manual) {
        text += RecordsText::separator + sourceLabel(tx.source);
    }
    return text;
}

QString daySum(const QList<Transaction>& day) {
    qint64 spent = 0;
    qint64 refunded = 0;
    for (const Transaction& tx : day) {
        // Only expenses and refunds count; income, transfers and other types leave both sums
        // unchanged.
        qint64* sum = tx.type == TransactionType::expense  ? &spent
                      : tx.type == TransactionType::refund ? &refunded
                                                           : nullptr;
        if (sum) {
            *sum = checkedAdd(*sum, amountOf(tx)).value_or(*sum); // past 2^63 minor units: keep what was summed
        }
    }
    // This also covers an empty day (both sums are 0), so day.first() below is only reached with
    // at least one transaction. A day with only income also returns empty here.
    if (spent == refunded) {
        return {};
    }
    // Both sums are at least 0, so their difference fits.
    return RecordsText::daySpent + moneyText(spent - refunded, day.first().currency);
}

QString detailTime(const Transaction& tx) {
    // Keeps the first 16 characters of the ISO 8601 text, date through minutes, and drops the
    // seconds and the offset; the 'T' becomes a space.
    return tx.occurredAt.toIso8601String().left(16).replace(u'T', u' ');
}

QList<std::pair<QString, QList<Transaction>>> groupByDay(const QList<Transaction>& transactions) {
    QList<std::pair<QString, QList<Transaction>>> days;
    // Maps each date to its position in days, so finding a day is one hash lookup rather than a
    // scan. For dates A, B, A the result is [(A, [1st, 3rd]), (B, [2nd])].
    QHash<QString, qsizetype> index;
    for (const Transaction& tx : transactions) {
        const QString date = tx.occurredAt.localDate();
        const auto it = index.constFind(date);
        if (it == index.cend()) {
            // The index is recorded before the append, so days.size() is exactly the position the
            // new day will take.
            index.insert(date, days.size());
            days.append({date, {tx}});
        } else {
            days[*it].second.append(tx);
        }
    }
    return days;
}

} // namespace tavrin
