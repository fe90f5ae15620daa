#pragma once

#include "common/json.h"
#include "ledger_core/db/db_cursor.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/models/occurred_at.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// The StateError of a derived value that has no posting to come from.
inline const QString kNoElement = QStringLiteral("no element");
// The StateError of Transaction::amountMinor when the largest magnitude does not fit a qint64 (a posting of
// the most negative amount).
inline const QString kAmountOutOfRange = QStringLiteral("amount out of range");

// One leg of a transaction: money leaving the account is negative. Reached through its transaction only.
struct Posting {
    QString id;
    QString accountId;
    qint64 amountMinor = 0;

    // Columns id, account_id, amount_minor.
    static Posting fromRow(const DbRow& row);
    // The columns fromCursor reads, in its order, of the postings table under the alias leg.
    static const QString& selectColumns();
    // Reads selectColumns() starting at column first, with fromRow's checks.
    static Posting fromCursor(const DbCursor& row, int first = 0);
    // id, account_id, amount_minor.
    Json toJson() const;
    static Posting fromJson(const Json& json);

    bool operator==(const Posting&) const = default;
};

// One row of `transactions` with its postings (ascending by amount: a transfer's negative leg first).
struct Transaction {
    QString id;
    TransactionType type = TransactionType::expense;
    OccurredAt occurredAt;
    QString currency;
    std::optional<QString> merchant;
    std::optional<QString> description;
    std::optional<QString> categoryId;
    QStringList tags;
    Source source = Source::manual;
    TransactionStatus status = TransactionStatus::confirmed;
    std::optional<double> confidence;
    std::optional<QString> refundOfId;
    std::optional<QString> recurringId;
    std::optional<QString> eventFingerprint;
    Json metadata = Json::object();
    qint64 createdAt = 0; // UTC milliseconds
    qint64 updatedAt = 0; // UTC milliseconds
    QList<Posting> postings;

    // The largest absolute posting amount; 0 without postings. StateError "amount out of range" when that
    // magnitude does not fit a qint64.
    qint64 amountMinor() const;
    // The account of the first negative posting, else of the first posting; StateError "no element" without
    // postings.
    QString accountId() const;
    // None unless a transfer; for a transfer the account of the first positive posting (StateError "no element"
    // when there is none).
    std::optional<QString> toAccountId() const;

    // The row of `transactions` and its postings, already read. tags must be a JSON list of texts and metadata a
    // JSON map (TypeError otherwise); stored names go through enumFromDb.
    static Transaction fromRow(const DbRow& row, const QList<Posting>& postings);
    // The columns fromCursor reads, in its order, of the transactions table under the alias t ("t.id, t.type, …").
    static const QString& selectColumns();
    // Reads selectColumns() starting at column first, with fromRow's checks; the postings are left empty.
    static Transaction fromCursor(const DbCursor& row, int first = 0);

    // The create payload: type, amount_minor, currency, account_id, to_account_id (transfers only), category_id,
    // merchant, description, occurred_at, tags, refund_of_id, metadata.
    Json toPayload() const;
    // id, the payload's entries, source, status, confidence, recurring_id, event_fingerprint, postings,
    // created_at, updated_at (ISO 8601 UTC with milliseconds).
    Json toJson() const;
    // Reads what toJson writes. amount_minor, account_id and to_account_id are derived from the postings and not
    // read. TypeError for a wrong kind, ArgumentError for an unknown stored name, FormatError for a date-time that
    // does not read (occurred_at must carry its offset).
    static Transaction fromJson(const Json& json);

    bool operator==(const Transaction&) const = default;

private:
    // The most entries a create payload has (a transfer's).
    static constexpr std::size_t kPayloadEntries = 12;
    void appendPayloadEntries(Json& j) const;
};

} // namespace tavrin
