/*
 * Gives each ledger enumeration its stored text, its values in declaration order and its type
 * name, the three pieces that enumFromDb in the header combines. Reading walks enumValues<E>() in
 * order, compares dbName of each value with the text, and throws with enumName<E>() when nothing
 * matches. So a new enumerator needs both a case in its dbName switch and an entry in its
 * enumValues list: without the list entry the value can be written but not read back. Each list is
 * a function-local static built on first call and then shared.
 */
#include "ledger_core/models/enums.h"

using namespace Qt::StringLiterals;

namespace tavrin {

// Enumerators of two words are stored in snake case ("credit_card", "e_wallet"); the rest keep
// their own name. Rows and JSON hold these texts, so renaming one makes enumFromDb throw
// ArgumentError on text already stored.
QString dbName(AccountType v) {
    switch (v) {
    case AccountType::cash:
        return u"cash"_s;
    case AccountType::bank:
        return u"bank"_s;
    case AccountType::creditCard:
        return u"credit_card"_s;
    case AccountType::eWallet:
        return u"e_wallet"_s;
    case AccountType::receivable:
        return u"receivable"_s;
    case AccountType::payable:
        return u"payable"_s;
    case AccountType::investment:
        return u"investment"_s;
    }
    // The switch names every enumerator, so this is reached only by a value cast from an integer
    // outside the enumeration; its empty text equals no stored name.
    return {};
}

// Every name here is the enumerator's own, and the same holds for CategoryKind, DraftStatus,
// Actor, Frequency and BudgetPeriod.
QString dbName(TransactionType v) {
    switch (v) {
    case TransactionType::expense:
        return u"expense"_s;
    case TransactionType::income:
        return u"income"_s;
    case TransactionType::transfer:
        return u"transfer"_s;
    case TransactionType::refund:
        return u"refund"_s;
    case TransactionType::adjustment:
        return u"adjustment"_s;
    }
    return {};
}

QString dbName(TransactionStatus v) {
    switch (v) {
    case TransactionStatus::confirmed:
        return u"confirmed"_s;
    // The trailing underscore only steers clear of the C++ keyword; the stored name is plain
    // "void".
    case TransactionStatus::void_:
        return u"void"_s;
    }
    return {};
}

QString dbName(CategoryKind v) {
    switch (v) {
    case CategoryKind::expense:
        return u"expense"_s;
    case CategoryKind::income:
        return u"income"_s;
    }
    return {};
}

QString dbName(DraftKind v) {
    switch (v) {
    case DraftKind::create:
        return u"create"_s;
    case DraftKind::update:
        return u"update"_s;
    case DraftKind::void_:
        return u"void"_s;
    }
    return {};
}

QString dbName(DraftStatus v) {
    switch (v) {
    case DraftStatus::pending:
        return u"pending"_s;
    case DraftStatus::committed:
        return u"committed"_s;
    case DraftStatus::dismissed:
        return u"dismissed"_s;
    }
    return {};
}

QString dbName(Source v) {
    switch (v) {
    case Source::manual:
        return u"manual"_s;
    case Source::chat:
        return u"chat"_s;
    case Source::notification:
        return u"notification"_s;
    case Source::share:
        return u"share"_s;
    case Source::screenshot:
        return u"screenshot"_s;
    // Stored as "import", without the underscore that the keyword needs.
    case Source::import_:
        return u"import"_s;
    case Source::recurring:
        return u"recurring"_s;
    // Source and Actor both store "mcp"; enumFromDb reads within one enumeration type, so the
    // shared text does not clash.
    case Source::mcp:
        return u"mcp"_s;
    }
    return {};
}

QString dbName(Actor v) {
    switch (v) {
    case Actor::user:
        return u"user"_s;
    case Actor::interpreter:
        return u"interpreter"_s;
    case Actor::automation:
        return u"automation"_s;
    case Actor::mcp:
        return u"mcp"_s;
    }
    return {};
}

QString dbName(Frequency v) {
    switch (v) {
    case Frequency::daily:
        return u"daily"_s;
    case Frequency::weekly:
        return u"weekly"_s;
    case Frequency::monthly:
        return u"monthly"_s;
    case Frequency::yearly:
        return u"yearly"_s;
    }
    return {};
}

QString dbName(BudgetPeriod v) {
    switch (v) {
    case BudgetPeriod::weekly:
        return u"weekly"_s;
    case BudgetPeriod::monthly:
        return u"monthly"_s;
    case BudgetPeriod::quarterly:
        return u"quarterly"_s;
    case BudgetPeriod::yearly:
        return u"yearly"_s;
    }
    return {};
}

// enumFromDb returns the first value in this list whose stored name matches, so a value left out
// here can never be read from a row; keep each list complete and in declaration order, as the
// header promises.
template <> const QList<AccountType>& enumValues<AccountType>() {
    static const QList<AccountType> values{AccountType::cash,      AccountType::bank,       AccountType::creditCard,
                                           AccountType::eWallet,   AccountType::receivable, AccountType::payable,
                                           AccountType::investment};
    return values;
}

template <> const QList<TransactionType>& enumValues<TransactionType>() {
    static const QList<TransactionType> values{TransactionType::expense, TransactionType::income,
                                               TransactionType::transfer, TransactionType::refund,
                                               TransactionType::adjustment};
    return values;
}

template <> const QList<TransactionStatus>& enumValues<TransactionStatus>() {
    static const QList<TransactionStatus> values{TransactionStatus::confirmed, TransactionStatus::void_};
    return values;
}

template <> const QList<CategoryKind>& enumValues<CategoryKind>() {
    static const QList<CategoryKind> values{CategoryKind::expense, CategoryKind::income};
    return values;
}

template <> const QList<DraftKind>& enumValues<DraftKind>() {
    static const QList<DraftKind> values{DraftKind::create, DraftKind::update, DraftKind::void_};
    return values;
}

template <> const QList<DraftStatus>& enumValues<DraftStatus>() {
    static const QList<DraftStatus> values{DraftStatus::pending, DraftStatus::committed, DraftStatus::dismissed};
    return values;
}

template <> const QList<Source>& enumValues<Source>() {
    static const QList<Source> values{Source::manual,     Source::chat,    Source::notification, Source::share,
                                      Source::screenshot, Source::import_, Source::recurring,    Source::mcp};
    return values;
}

template <> const QList<Actor>& enumValues<Actor>() {
    static const QList<Actor> values{Actor::user, Actor::interpreter, Actor::automation, Actor::mcp};
    return values;
}

template <> const QList<Frequency>& enumValues<Frequency>() {
    static const QList<Frequency> values{Frequency::daily, Frequency::weekly, Frequency::monthly, Frequency::yearly};
    return values;
}

template <> const QList<BudgetPeriod>& enumValues<BudgetPeriod>() {
    static const QList<BudgetPeriod> values{BudgetPeriod::weekly, BudgetPeriod::monthly, BudgetPeriod::quarterly,
                                            BudgetPeriod::yearly};
    return values;
}

// Fills the message of enumFromDb's ArgumentError, e.g. "unknown AccountType: debit".
template <> QString enumName<AccountType>() {
    return u"AccountType"_s;
}
template <> QString enumName<TransactionType>() {
    return u"TransactionType"_s;
}
template <> QString enumName<TransactionStatus>() {
    return u"TransactionStatus"_s;
}
template <> QString enumName<CategoryKind>() {
    return u"CategoryKind"_s;
}
template <> QString enumName<DraftKind>() {
    return u"DraftKind"_s;
}
template <> QString enumName<DraftStatus>() {
    return u"DraftStatus"_s;
}
template <> QString enumName<Source>() {
    return u"Source"_s;
}
template <> QString enumName<Actor>() {
    return u"Actor"_s;
}
template <> QString enumName<Frequency>() {
    return u"Frequency"_s;
}
template <> QString enumName<BudgetPeriod>() {
    return u"BudgetPeriod"_s;
}

} // namespace tavrin
