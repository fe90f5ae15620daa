#pragma once

#include "common/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

class Ledger;

// One change pulled from the sync server, as another device made it.
struct RemoteChange {
    QString entity;
    QString entityId;
    bool deleted = false;
    std::optional<Json> payload = std::nullopt; // the entity's JSON map, none for null
    qint64 at = 0;                              // the other device's time, UTC milliseconds
    QString deviceId;                           // the device that made it
};

// What became of a remote change.
enum class RemoteApplyOutcome {
    applied,  // written, recorded in the change log and audited
    skipped,  // not written: a newer local change exists, or the database refused it (audited either way)
    ownChange // not written: it was made on this device, so the change log already holds it
};

// Field names and messages of the ValidationException that a remote change which does not decode into a valid
// record fails with ("<field>: <message>"). Nothing is written for such a change.
namespace RemoteApplyText {
inline const QString fieldEntity = QStringLiteral("entity");
inline const QString unknownEntity = QStringLiteral("unknown entity "); // followed by the entity
inline const QString fieldEntityId = QStringLiteral("entity_id");
inline const QString mustNotBeEmpty = QStringLiteral("must not be empty");
inline const QString fieldDeviceId = QStringLiteral("device_id");
inline const QString fieldPayload = QStringLiteral("payload");
inline const QString payloadNotMap = QStringLiteral("must be an object or null");
inline const QString fieldId = QStringLiteral("id");
inline const QString idMismatch = QStringLiteral("does not match entity_id "); // followed by the entity id
inline const QString fieldCurrency = QStringLiteral("currency");
inline const QString unknownCurrency = QStringLiteral("unknown currency "); // followed by the code
inline const QString fieldPostings = QStringLiteral("postings");
inline const QString noPostings = QStringLiteral("a transaction needs postings");
inline const QString fieldStartDate = QStringLiteral("start_date");
// Changes that would break the ledger together with what it holds.
inline const QString fieldParentId = QStringLiteral("parent_id");
inline const QString parentLoop = QStringLiteral("would make the category its own ancestor");
inline const QString currencyWithPostings = QStringLiteral("cannot change the currency of an account with postings");
inline const QString fieldRefundOfId = QStringLiteral("refund_of_id");
inline const QString refundTargetMissing = QStringLiteral("refund target missing: "); // followed by the id or null
inline const QString refundTargetCurrency = QStringLiteral("refund currency must match its target");
inline const QString fieldAt = QStringLiteral("at");
inline const QString atTooFarAhead = QStringLiteral("more than 1 day in the future");
// The after-state key of a "sync.conflict_skipped" row written because the database refused the change.
inline const QString errorKey = QStringLiteral("error");
} // namespace RemoteApplyText

// Applies one pulled change inside its own database transaction scope (joining the caller's), unless a newer
// local change of the same entity exists.
//   - A change made by this device (its own device id, or the local origin name) is not applied: ownChange.
//   - A newer local change (a later `at` in the change log) audits "sync.conflict_skipped" with remote_at,
//     local_at and from: skipped. A change with the same `at` is applied.
//   - A change that does not decode into a valid record of its entity (an id missing or unlike entity_id, a
//     stored name outside its list, a currency outside the table, a transaction without postings, a time without
//     an offset, a value of the wrong kind, an unknown entity) throws ValidationException before anything is
//     written.
//   - A change that is valid alone but would break the ledger with what it holds (a category that would become
//     its own ancestor, a transaction whose postings fail the integrity check, a refund whose target is missing
//     or of another currency, a new currency for an account that has postings), or whose `at` lies more than a
//     day after the ledger's now, throws ValidationException: nothing of it is written.
//   - A change that the database refuses (a constraint: a foreign key, a NOT NULL column) leaves nothing of it
//     written, audits "sync.conflict_skipped" with remote_at, local_at, from and error: skipped.
//   - Otherwise it writes the entity (account and transaction deletions change no row: those are archived and
//     voided, never deleted), records the change as it came with the sending device as origin and the remote
//     `at`, and audits "sync.apply" with from and deleted: applied.
// Any other failure (a busy or failing database) propagates, with everything of the change rolled back.
RemoteApplyOutcome applyRemoteChange(Ledger& ledger, const RemoteChange& change);

} // namespace tavrin
