#pragma once

#include <QString>

namespace tavrin {

// Field names, keys and messages of the draft operations and transaction writes, shared by the ledger and tests.
namespace DraftText {
// Problem fields of update and void drafts (create drafts report the payload's own fields).
inline const QString fieldTargetTransactionId = QStringLiteral("target_transaction_id");
inline const QString fieldReason = QStringLiteral("reason");

// The metadata entry that keeps why a transaction was voided.
inline const QString voidReasonKey = QStringLiteral("void_reason");

// The entries of a "draft.dedupe" audit row's after document.
inline const QString duplicateOfKey = QStringLiteral("duplicate_of");
inline const QString payloadKey = QStringLiteral("payload");

// InvalidStateException messages.
inline const QString draftPrefix = QStringLiteral("draft "); // "draft <id> was dismissed"
inline const QString wasDismissed = QStringLiteral(" was dismissed");
inline const QString draftIsPrefix = QStringLiteral("draft is ");        // followed by the status's stored name
inline const QString transactionPrefix = QStringLiteral("transaction "); // "transaction <id> is void"
inline const QString isVoid = QStringLiteral(" is void");
inline const QString alreadyVoid = QStringLiteral(" already void");
inline const QString hasRefundsTypeChange =
    QStringLiteral("transaction has refunds; void them before changing its type");
// "transaction has refunds of 1000; its amount cannot go below that"
inline const QString hasRefundsOfPrefix = QStringLiteral("transaction has refunds of ");
inline const QString amountBelowRefunds = QStringLiteral("; its amount cannot go below that");
inline const QString hasRefundsCurrencyChange =
    QStringLiteral("transaction has refunds; void them before changing its currency");
inline const QString hasConfirmedRefunds = QStringLiteral("transaction has confirmed refunds; void them first");

// TypeError messages for a draft payload or commit edits that are not JSON maps; followed by the value's kind.
inline const QString payloadNotObject = QStringLiteral("draft payload must be a JSON object, got ");
inline const QString editsNotObject = QStringLiteral("edits must be a JSON object, got ");
} // namespace DraftText

} // namespace tavrin
