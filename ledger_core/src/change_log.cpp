/*
 * Appends rows to `changes` and keeps key-value pairs in `sync_state`, all on the caller's
 * connection. Records are written with record(), read back oldest first by unpushed() through
 * ChangeRecord::fromRow, sent in toWire() form, then flagged by markPushed() with their seq
 * values. Only rows of the local origin start unpushed, so only they reach pendingCount() and
 * unpushed(). deviceId() builds on getState() and setState().
 */
#include "ledger_core/change_log.h"

#include "ledger_core/db/db_text.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/models/ulid.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kInsertChange =
    u"INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) VALUES (?,?,?,?,?,?,?)"_s;
const QString kSelectState = u"SELECT value FROM sync_state WHERE key = ?"_s;
// A key that already exists has its value overwritten rather than failing on the key.
const QString kUpsertState = u"INSERT OR REPLACE INTO sync_state(key,value) VALUES (?,?)"_s;
const QString kCountPending = u"SELECT COUNT(*) AS n FROM changes WHERE origin = 'local' AND pushed = 0"_s;
const QString kLatestAt = u"SELECT MAX(at) AS a FROM changes WHERE entity = ? AND entity_id = ?"_s;
const QString kSelectUnpushed = u"SELECT * FROM changes WHERE origin = 'local' AND pushed = 0 ORDER BY seq LIMIT ?"_s;
const QString kMarkPushed = u"UPDATE changes SET pushed = 1 WHERE seq = ?"_s;

const QString kPayloadNotMap = u"change payload is not a JSON map"_s;

} // namespace

ChangeRecord ChangeRecord::fromRow(const DbRow& row) {
    ChangeRecord r;
    r.seq = rowInt(row, u"seq"_s);
    r.entity = rowText(row, u"entity"_s);
    r.entityId = rowText(row, u"entity_id"_s);
    r.deleted = rowBool(row, u"deleted"_s);
    // A null payload column leaves payload empty; text that parses to anything other than a JSON
    // map throws, so every record carries a map or nothing.
    if (const auto text = rowOptText(row, u"payload"_s)) {
        Json payload = parseJson(*text);
        if (!payload.is_object()) {
            throw TypeError(kPayloadNotMap);
        }
        r.payload = std::move(payload);
    }
    r.at = rowInt(row, u"at"_s);
    r.origin = rowText(row, u"origin"_s);
    // Read only so that a non-integer column throws like the others.
    rowInt(row, u"pushed"_s); // must be an integer; not kept
    return r;
}

Json ChangeRecord::toWire() const {
    Json j = Json::object();
    j["entity"] = toStd(entity);
    j["entity_id"] = toStd(entityId);
    j["deleted"] = deleted;
    // A record without a payload, such as a deletion recorded with no document, goes out with
    // payload null.
    j["payload"] = payload ? *payload : Json(nullptr);
    j["at"] = at;
    return j;
}

ChangeLog::ChangeLog(LedgerDatabase& db, std::function<qint64()> clock) : m_db(db), m_clock(std::move(clock)) {}

void ChangeLog::record(const QString& entity, const QString& entityId, const std::optional<JsonText>& payload,
                       const ChangeOptions& options) {
    if (payload && !payload->isObject()) {
        throw TypeError(kPayloadNotMap);
    }
    // An explicit time in the options wins; otherwise the clock supplies it.
    const qint64 at = options.at ? *options.at : m_clock();
    m_db.execute(kInsertChange,
                 {entity, entityId, qint64(options.deleted ? 1 : 0), payload ? dbJsonText(*payload) : DbValue(), at,
                  options.origin, qint64(options.origin == kLocalOrigin ? 0 : 1)});
}

std::optional<QString> ChangeLog::getState(const QString& key) {
    const QList<DbRow> rows = m_db.select(kSelectState, {key});
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rowText(rows.first(), u"value"_s);
}

void ChangeLog::setState(const QString& key, const QString& value) {
    m_db.execute(kUpsertState, {key, value});
}

QString ChangeLog::deviceId() {
    if (const auto existing = getState(kDeviceIdKey)) {
        return *existing;
    }
    // Only the first call gets here; later calls find the stored id and return it unchanged.
    const QString id = Ulid::next();
    setState(kDeviceIdKey, id);
    return id;
}

qint64 ChangeLog::pendingCount() {
    // COUNT(*) always yields one row, even on an empty table, so first() has a row to read.
    return rowInt(m_db.select(kCountPending).first(), u"n"_s);
}

std::optional<qint64> ChangeLog::latestAt(const QString& entity, const QString& entityId) {
    // MAX over no matching rows still yields one row with a null value, which becomes none.
    return rowOptInt(m_db.select(kLatestAt, {entity, entityId}).first(), u"a"_s);
}

QList<ChangeRecord> ChangeLog::unpushed(qint64 limit) {
    QList<ChangeRecord> records;
    // SQLite reads a negative limit as "no limit".
    for (const DbRow& row : m_db.select(kSelectUnpushed, {std::max<qint64>(limit, 0)})) {
        records.append(ChangeRecord::fromRow(row));
    }
    return records;
}

void ChangeLog::markPushed(const QList<qint64>& seqs) {
    // An empty batch returns before any transaction scope is opened.
    if (seqs.isEmpty()) {
        return;
    }
    // One scope: a batch is either wholly marked or not at all, and its rows are written with one commit.
    m_db.transaction([&] {
        for (const qint64 seq : seqs) {
            m_db.execute(kMarkPushed, {seq});
        }
    });
}

} // namespace tavrin
