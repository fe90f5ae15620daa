#pragma once

#include <QString>

namespace tavrin {

// The actions of audit_log rows. Every row the ledger writes names one of these.
namespace AuditAction {
inline const QString draftPropose = QStringLiteral("draft.propose");
inline const QString draftDedupe = QStringLiteral("draft.dedupe");
inline const QString draftCommit = QStringLiteral("draft.commit");
inline const QString draftDismiss = QStringLiteral("draft.dismiss");
inline const QString transactionCreate = QStringLiteral("transaction.create");
inline const QString transactionUpdate = QStringLiteral("transaction.update");
inline const QString transactionVoid = QStringLiteral("transaction.void");
inline const QString accountCreate = QStringLiteral("account.create");
inline const QString accountUpdate = QStringLiteral("account.update");
inline const QString accountArchive = QStringLiteral("account.archive");
inline const QString accountUnarchive = QStringLiteral("account.unarchive");
inline const QString categoryCreate = QStringLiteral("category.create");
inline const QString categoryUpdate = QStringLiteral("category.update");
inline const QString categoryDelete = QStringLiteral("category.delete");
inline const QString ledgerRestore = QStringLiteral("ledger.restore");
inline const QString syncApply = QStringLiteral("sync.apply");
inline const QString syncConflictSkipped = QStringLiteral("sync.conflict_skipped");
} // namespace AuditAction

// The target types of audit_log rows (a synchronised change's own entity name is used as is).
namespace AuditTarget {
inline const QString draft = QStringLiteral("draft");
inline const QString event = QStringLiteral("event");
inline const QString transaction = QStringLiteral("transaction");
inline const QString account = QStringLiteral("account");
inline const QString category = QStringLiteral("category");
inline const QString ledger = QStringLiteral("ledger");
// The target id of a whole-ledger row ("ledger", "all").
inline const QString allTargets = QStringLiteral("all");
} // namespace AuditTarget

} // namespace tavrin
