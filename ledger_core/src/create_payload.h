#pragma once

#include "common/json.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

class Ledger;

// The keys of the create payload that the check reads, and the field names it reports.
namespace PayloadKey {
inline const QString type = QStringLiteral("type");
inline const QString currency = QStringLiteral("currency");
inline const QString amountMinor = QStringLiteral("amount_minor");
inline const QString occurredAt = QStringLiteral("occurred_at");
inline const QString accountId = QStringLiteral("account_id");
inline const QString toAccountId = QStringLiteral("to_account_id");
inline const QString categoryId = QStringLiteral("category_id");
inline const QString merchant = QStringLiteral("merchant");
inline const QString description = QStringLiteral("description");
inline const QString tags = QStringLiteral("tags");
inline const QString refundOfId = QStringLiteral("refund_of_id");
inline const QString metadata = QStringLiteral("metadata");
// The entry of `metadata` that gives an adjustment its sign, and the field reported when it is not valid.
inline const QString direction = QStringLiteral("direction");
inline const QString metadataDirection = QStringLiteral("metadata.direction");
} // namespace PayloadKey

// The two values of an adjustment's metadata.direction.
namespace AdjustmentDirection {
inline const QString increase = QStringLiteral("increase");
inline const QString decrease = QStringLiteral("decrease");
} // namespace AdjustmentDirection

// Messages of the field errors the check collects (ValidationException: "<field>: <message>"). An unknown
// currency reports LedgerText::unknownCurrencyPrefix and the code, as account creation does.
namespace PayloadText {
inline const QString unknownTypePrefix = QStringLiteral("unknown type ");                    // followed by the text
inline const QString notIntegerPrefix = QStringLiteral("must be integer minor units, got "); // followed by the kind
inline const QString notPositive = QStringLiteral("must be > 0 (direction comes from type)");
inline const QString tooLarge =
    QStringLiteral("must be at most ") + QString::number(kMaxAmountMinor) + QStringLiteral(" minor units");
inline const QString tooFarAhead = QStringLiteral("more than 1 day in the future");
inline const QString accountArchived = QStringLiteral("account is archived");
// "account currency USD != CNY": the account's currency, then the payload's.
inline const QString accountCurrencyPrefix = QStringLiteral("account currency ");
inline const QString notEqual = QStringLiteral(" != ");
inline const QString onlyTransferHasToAccount = QStringLiteral("only transfer has to_account_id");
inline const QString sameAccounts = QStringLiteral("transfer needs two different accounts");
inline const QString crossCurrency = QStringLiteral("cross-currency transfer not supported in MVP");
// "category kind income does not match expense": the category's kind, then the type.
inline const QString categoryKindPrefix = QStringLiteral("category kind ");
inline const QString doesNotMatch = QStringLiteral(" does not match ");
// "transfer has no category": the type, then this.
inline const QString hasNoCategory = QStringLiteral(" has no category");
inline const QString originalVoid = QStringLiteral("original transaction is void");
inline const QString onlyExpensesRefunded = QStringLiteral("only expenses can be refunded");
inline const QString refundCurrency = QStringLiteral("refund currency must match original");
// A refund naming the transaction it replaces as the one it refunds.
inline const QString refundOfItself = QStringLiteral("a transaction cannot refund itself");
// "refund 3000 exceeds remaining 2800".
inline const QString refundPrefix = QStringLiteral("refund ");
inline const QString exceedsRemaining = QStringLiteral(" exceeds remaining ");
inline const QString onlyRefundHasRefundOf = QStringLiteral("only refund has refund_of_id");
inline const QString notTextList = QStringLiteral("must be a list of strings");
inline const QString notObject = QStringLiteral("must be an object");

// The TypeError of a merchant or description that is neither a text nor null: "<key> must be a text or null,
// got <kind>"; and of a payload that is not a JSON map at all.
inline const QString notTextOrNull = QStringLiteral(" must be a text or null, got ");
inline const QString payloadNotObject = QStringLiteral("create payload must be a JSON object, got ");

// Names of JSON value kinds, as the messages above report them.
inline const QString kindNull = QStringLiteral("null");
inline const QString kindBoolean = QStringLiteral("boolean");
inline const QString kindInteger = QStringLiteral("integer");
inline const QString kindLargeInteger = QStringLiteral("integer beyond 64 bits");
inline const QString kindReal = QStringLiteral("real number");
inline const QString kindText = QStringLiteral("text");
inline const QString kindList = QStringLiteral("list");
inline const QString kindMap = QStringLiteral("map");
} // namespace PayloadText

// The name of a JSON value's kind, as the payload messages give it: a JSON integer beyond the signed 64-bit range
// is "integer beyond 64 bits", a real "real number".
QString jsonKindName(const Json& value);

// One leg as the posting rule makes it: money leaving the account is negative.
struct PostingLeg {
    QString accountId;
    qint64 amountMinor = 0;

    bool operator==(const PostingLeg&) const = default;
};

// A create payload that passed the check, with every value read and normalised.
struct ValidatedTransaction {
    TransactionType type = TransactionType::expense;
    qint64 amountMinor = 0; // at least 1
    QString currency;
    QString accountId;
    std::optional<QString> toAccountId; // transfers only
    // Expense and income: the payload's; refund: the refunded expense's; transfer and adjustment: none.
    std::optional<QString> categoryId;
    std::optional<QString> merchant;    // trimmed, empty as none
    std::optional<QString> description; // trimmed, empty as none
    OccurredAt occurredAt;
    QStringList tags;
    std::optional<QString> refundOfId; // refunds only
    Json metadata = Json::object();

    // expense (account, -a); income and refund (account, +a); transfer (account, -a), (to-account, +a);
    // adjustment (account, -a) for the direction "decrease", else (account, +a). Never a category or balancing
    // leg.
    QList<PostingLeg> postings() const;

    bool operator==(const ValidatedTransaction&) const = default;
};

// What the check found: the validated transaction when nothing is missing and nothing is wrong, else the missing
// field names (in the order of the checks) and the field errors (in the order found).
struct Analysis {
    std::optional<ValidatedTransaction> validated;
    QStringList missingFields;
    QList<ValidationException> errors;

    bool isValid() const noexcept { return validated.has_value(); }
    // The missing names, then the field of each error, each name once, in first-seen order.
    QStringList problemFields() const;
    // MissingFieldsException with the missing names when any is missing; else the first error; else nothing.
    void throwIfInvalid() const;
};

// Checks a create payload against the ledger. Problems of the payload never throw: they come back in the
// Analysis. A TypeError is thrown only for a payload that is not a JSON map, a description that is neither a text
// nor null, and a merchant that is neither when the payload is otherwise sound (the merchant is read last, as
// the validated transaction is built); database failures propagate. selfId names the transaction the payload is about
// to replace (an update): its own refund then does not count against the refunded expense's remaining amount. Reads the
// ledger and its clock; writes nothing. archivedKeptFor lists the account keys (account_id, to_account_id) whose
// account an update leaves as it was stored: an account archived since then is accepted there, so that an old record
// stays editable; an archived account the payload newly names is refused.
Analysis analyzeCreatePayload(const Json& payload, Ledger& ledger, std::optional<QString> selfId = {},
                              const QStringList& archivedKeptFor = {});

} // namespace tavrin
