#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tavrin {

class LedgerDatabase;

// Entity names of the rows of `changes`.
namespace ChangeEntity {
inline const QString transaction = QStringLiteral("transaction");
inline const QString account = QStringLiteral("account");
inline const QString category = QStringLiteral("category");
inline const QString memory = QStringLiteral("memory");
inline const QString recurring = QStringLiteral("recurring");
inline const QString budget = QStringLiteral("budget");
} // namespace ChangeEntity

// The origin of a change made on this device.
inline const QString kLocalOrigin = QStringLiteral("local");
// Keys of `sync_state`.
inline const QString kDeviceIdKey = QStringLiteral("device_id");
inline const QString kLastPullSeqKey = QStringLiteral("last_pull_seq");

// One row of `changes` as read back (the pushed flag is checked but not kept).
struct ChangeRecord {
    qint64 seq = 0;
    QString entity;
    QString entityId;
    bool deleted = false;
    std::optional<Json> payload = std::nullopt; // a JSON map, none for a null column
    qint64 at = 0;                              // UTC milliseconds
    QString origin;

    // TypeError when a column has the wrong type or the payload is not a JSON map (FormatError when it is not
    // JSON at all).
    static ChangeRecord fromRow(const DbRow& row);
    // The pushed form: entity, entity_id, deleted (boolean), payload (map or null), at.
    Json toWire() const;

    bool operator==(const ChangeRecord&) const = default;
};

// The named options of ChangeLog::record.
struct ChangeOptions {
    std::optional<qint64> at = std::nullopt; // the clock's now when absent
    bool deleted = false;
    QString origin = kLocalOrigin;
};

// The ledger's journal of changes to synchronised entities, and the small sync_state table. Every call runs on
// the caller's connection and inside the caller's transaction scope, so a change record stands or falls with the
// change it records.
class ChangeLog {
public:
    // clock: UTC milliseconds since the epoch.
    ChangeLog(LedgerDatabase& db, std::function<qint64()> clock);

    // Appends one row; pushed is 0 for the local origin and 1 for any other. The payload, when given, must be a
    // JSON map (TypeError otherwise), so that every row reads back; a text dumped once can be shared with the audit
    // row of the same document.
    void record(const QString& entity, const QString& entityId, const std::optional<JsonText>& payload,
                const ChangeOptions& options = {});

    std::optional<QString> getState(const QString& key);
    void setState(const QString& key, const QString& value);

    // This installation's identity, made (a new Ulid) and stored at the first call.
    QString deviceId();
    // Local rows not yet pushed.
    qint64 pendingCount();
    // The latest time recorded for the entity, none when it never changed.
    std::optional<qint64> latestAt(const QString& entity, const QString& entityId);

    // Up to `limit` local rows not yet pushed, oldest first.
    QList<ChangeRecord> unpushed(qint64 limit);
    // Flags the rows of these sequence numbers as pushed, all of them or none (one transaction scope, joining the
    // caller's).
    void markPushed(const QList<qint64>& seqs);

private:
    LedgerDatabase& m_db;
    std::function<qint64()> m_clock;
};

} // namespace tavrin
