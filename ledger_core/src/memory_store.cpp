/*
 * Keeps the merchant memory in the memory_map table. learn turns a lesson into a key (the
 * merchant, else a short description), inserts or updates that key's row inside one database
 * transaction and records the resulting entry in the change log. Outside a batch every read goes
 * to the table; between beginBatch and endBatch, entryForLearn keeps each key's entry as read or
 * written, so repeated lessons in one group commit skip the select. upsertRaw and deleteRaw write
 * rows that come from elsewhere without recording changes, and they drop kept batch entries, which
 * could otherwise go stale. The JSON helpers check each field's kind before anything is written.
 */
#include "ledger_core/memory_store.h"

#include "common/numbers.h"
#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/change_log.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/ledger_exception.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kSelectByKey = u"SELECT * FROM memory_map WHERE key = ?"_s;
// Equal counts come oldest row first.
const QString kSelectAll = u"SELECT * FROM memory_map ORDER BY corrections DESC, hits DESC, rowid LIMIT ?"_s;
// hits starts at the literal 1, and the bound corrections is 1 for a corrected lesson and 0
// otherwise.
const QString kInsert = u"INSERT INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,updated_at) "
                        "VALUES (?,?,?,?,1,?,?,?)"_s;
// hits and corrections are added to in SQL, so the stored counts do not depend on the values read
// before. kind is never changed by an update.
const QString kUpdate = u"UPDATE memory_map SET category_id=?, account_id=?, hits=hits+1, corrections=corrections+?, "
                        "source=?, updated_at=? WHERE key=?"_s;
// OR REPLACE overwrites the whole row of the key, so hits and corrections come from the map as
// given rather than being added to the stored counts.
const QString kUpsert =
    u"INSERT OR REPLACE INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,updated_at) "
    "VALUES (?,?,?,?,?,?,?,?)"_s;
const QString kDelete = u"DELETE FROM memory_map WHERE key = ?"_s;

TAVRIN_PATTERN(bareAmount, kBareAmountPattern)

bool hasText(const std::optional<QString>& text) {
    // A merchant of only spaces counts as none here, as in keyOf, so the kind is keyword whenever
    // the key came from the description.
    return text && !trimmed(*text).isEmpty();
}

const Json* entryOf(const Json& map, const QString& key) {
    const auto it = map.find(toStd(key));
    return it == map.end() ? nullptr : &*it;
}

// Only an absent value or one that is not a string throws; an empty string passes.
QString requiredText(const Json& map, const QString& key) {
    const Json* value = entryOf(map, key);
    if (value == nullptr || !value->is_string()) {
        throw ValidationException(key, MemoryText::mustBeText);
    }
    return fromStd(value->get<std::string>());
}

DbValue textOrNull(const Json& map, const QString& key) {
    const Json* value = entryOf(map, key);
    if (value == nullptr || value->is_null()) {
        return {};
    }
    if (!value->is_string()) {
        throw ValidationException(key, MemoryText::mustBeTextOrNull);
    }
    return fromStd(value->get<std::string>());
}

QString textOr(const Json& map, const QString& key, const QString& fallback) {
    const Json* value = entryOf(map, key);
    if (value == nullptr || value->is_null()) {
        return fallback;
    }
    if (!value->is_string()) {
        throw ValidationException(key, MemoryText::mustBeText);
    }
    return fromStd(value->get<std::string>());
}

qint64 integerOr(const Json& map, const QString& key, qint64 fallback) {
    const Json* value = entryOf(map, key);
    if (value == nullptr || value->is_null()) {
        return fallback;
    }
    // An integer above the qint64 maximum parses as unsigned and would not fit get<qint64>. For
    // example, 2^63 is rejected here, while a negative integer passes on to the next check.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
        throw ValidationException(key, MemoryText::mustBeInteger);
    }
    // Reals such as 1.5, booleans and strings fail here.
    if (!value->is_number_integer()) {
        throw ValidationException(key, MemoryText::mustBeInteger);
    }
    return value->get<qint64>();
}

} // namespace

MemoryEntry MemoryEntry::fromRow(const DbRow& row) {
    MemoryEntry e;
    e.key = rowText(row, MemoryField::key);
    e.kind = rowText(row, MemoryField::kind);
    e.categoryId = rowOptText(row, MemoryField::categoryId);
    e.accountId = rowOptText(row, MemoryField::accountId);
    e.hits = rowInt(row, MemoryField::hits);
    e.corrections = rowInt(row, MemoryField::corrections);
    e.source = rowText(row, MemoryField::source);
    return e;
}

Json MemoryEntry::toJson() const {
    Json j = Json::object();
    j[toStd(MemoryField::key)] = toStd(key);
    j[toStd(MemoryField::kind)] = toStd(kind);
    j[toStd(MemoryField::categoryId)] = jsonOrNull(categoryId);
    j[toStd(MemoryField::accountId)] = jsonOrNull(accountId);
    j[toStd(MemoryField::hits)] = hits;
    j[toStd(MemoryField::corrections)] = corrections;
    j[toStd(MemoryField::source)] = toStd(source);
    return j;
}

MemoryStore::MemoryStore(LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes)
    : m_db(db), m_clock(std::move(clock)), m_changes(changes) {}

// The merchant wins whenever it has text. For example, merchant "  " with description "coffee"
// gives "coffee"; description "12.50" matches the bare-amount pattern and gives none; description
// "a" is too short and gives none.
std::optional<QString> MemoryStore::keyOf(const std::optional<QString>& merchant,
                                          const std::optional<QString>& description) {
    if (merchant) {
        QString key = trimmed(*merchant);
        if (!key.isEmpty()) {
            return key;
        }
    }
    if (description) {
        QString key = trimmed(*description);
        // Length is measured after trimming, so "  ab  " becomes "ab", 2 units long, and
        // qualifies.
        if (key.size() >= kKeywordMinLength && key.size() <= kKeywordMaxLength && !bareAmount().match(key).hasMatch()) {
            return key;
        }
    }
    return std::nullopt;
}

void MemoryStore::learn(const MemoryLesson& lesson) {
    const std::optional<QString> key = keyOf(lesson.merchant, lesson.description);
    if (!key) {
        return;
    }
    // kind is used only when the row is new; an existing row keeps its own kind.
    const QString kind = hasText(lesson.merchant) ? MemoryKind::merchant : MemoryKind::keyword;
    const bool corrected = lesson.categoryCorrected || lesson.accountCorrected;
    m_db.transaction([&] {
        const qint64 now = m_clock();
        const std::optional<MemoryEntry> entry = entryForLearn(*key);
        // The entry as its row reads back after the write, built from what is written rather than read again.
        MemoryEntry after;
        after.key = *key;
        // For now this is the delta bound to the statement (1 or 0). On an update it is later
        // replaced by the new total.
        after.corrections = corrected ? 1 : 0;
        if (!entry) {
            after.kind = kind;
            after.categoryId = lesson.categoryId;
            after.accountId = lesson.accountId;
            after.source = corrected ? MemorySource::userCorrection : MemorySource::confirmed;
            m_db.execute(kInsert, {*key, kind, dbOpt(after.categoryId), dbOpt(after.accountId), after.corrections,
                                   after.source, now});
        } else {
            // A corrected entry holds its values against plain confirmations.
            const bool settled = entry->corrections >= 1;
            after.kind = entry->kind;
            // The category is kept when the lesson has none, or when the entry is settled and the
            // lesson corrects nothing. An account-only correction also moves the category. For
            // example, with a settled category A, a plain confirmation with B keeps A, and an
            // account correction with B gives B.
            after.categoryId = (!corrected && settled) || !lesson.categoryId ? entry->categoryId : lesson.categoryId;
            // An unsettled entry takes the lesson's account even when the lesson has none, which
            // clears the stored account.
            after.accountId = !lesson.accountCorrected && settled ? entry->accountId : lesson.accountId;
            // A plain confirmation keeps the old source, so a corrected entry stays
            // user_correction.
            after.source = corrected ? MemorySource::userCorrection : entry->source;
            m_db.execute(kUpdate,
                         {dbOpt(after.categoryId), dbOpt(after.accountId), after.corrections, after.source, now, *key});
            // These totals are computed only for the change payload and the batch; checkedAdd
            // yields none when the sum passes the qint64 range.
            const std::optional<qint64> hits = checkedAdd(entry->hits, 1);
            const std::optional<qint64> corrections = checkedAdd(entry->corrections, after.corrections);
            if (!hits || !corrections) {
                // SQLite turns an integer past the range into a real: the row tells what became of it.
                if (m_batch) {
                    // The kept entry is dropped, so the next lesson for this key reads the row as
                    // SQLite stored it.
                    m_batch->remove(key->toUtf8());
                }
                m_changes.record(ChangeEntity::memory, *key, row(*key));
                return;
            }
            after.hits = *hits;
            after.corrections = *corrections;
        }
        // The payload is built from the values written, without another select.
        m_changes.record(ChangeEntity::memory, *key, after.toJson());
        if (m_batch) {
            // The entry is kept as written, so the next lesson for the same key in this batch sees
            // it without a read.
            m_batch->insert(key->toUtf8(), std::move(after));
        }
    });
}

void MemoryStore::beginBatch() {
    // emplace on a batch that is already open replaces it with an empty map, dropping what was
    // kept.
    m_batch.emplace();
}

void MemoryStore::endBatch() noexcept {
    // noexcept lets this run during cleanup after a failed commit.
    m_batch.reset();
}

std::optional<MemoryEntry> MemoryStore::entryForLearn(const QString& key) {
    if (!m_batch) {
        return get(key);
    }
    const QByteArray bytes = key.toUtf8();
    // A kept nullopt means the key was already read as absent; it is returned without reading the
    // table again.
    if (const auto kept = m_batch->constFind(bytes); kept != m_batch->constEnd()) {
        return *kept;
    }
    std::optional<MemoryEntry> entry = get(key);
    // Absence is kept too, so a missing key is selected at most once per batch.
    m_batch->insert(bytes, entry);
    return entry;
}

std::optional<MemoryEntry> MemoryStore::get(const QString& key) {
    const QList<DbRow> rows = m_db.select(kSelectByKey, {key});
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return MemoryEntry::fromRow(rows.first());
}

QList<MemoryEntry> MemoryStore::all(qint64 limit) {
    QList<MemoryEntry> entries;
    // limit is bound to LIMIT; SQLite treats a negative limit as no limit.
    for (const DbRow& r : m_db.select(kSelectAll, {limit})) {
        entries.append(MemoryEntry::fromRow(r));
    }
    return entries;
}

// Every field is checked before the batch is cleared or anything is written, so a bad map leaves
// both untouched.
void MemoryStore::upsertRaw(const Json& map) {
    if (!map.is_object()) {
        throw ValidationException(MemoryText::entryField, MemoryText::mustBeObject);
    }
    const QString key = requiredText(map, MemoryField::key);
    const QString kind = requiredText(map, MemoryField::kind);
    const DbValue categoryId = textOrNull(map, MemoryField::categoryId);
    const DbValue accountId = textOrNull(map, MemoryField::accountId);
    const qint64 hits = integerOr(map, MemoryField::hits, 1);
    const qint64 corrections = integerOr(map, MemoryField::corrections, 0);
    const QString source = textOr(map, MemoryField::source, MemorySource::confirmed);
    if (m_batch) {
        // The whole batch is cleared, not only this key, whatever the key.
        m_batch->clear();
    }
    // updated_at is taken from the store's clock, not from the map.
    m_db.execute(kUpsert, {key, kind, categoryId, accountId, hits, corrections, source, m_clock()});
}

void MemoryStore::deleteRaw(const QString& key) {
    if (m_batch) {
        m_batch->clear();
    }
    m_db.execute(kDelete, {key});
}

// StateError when the key has no row; learn calls this only after its own write of that key.
Json MemoryStore::row(const QString& key) {
    const std::optional<MemoryEntry> entry = get(key);
    if (!entry) {
        throw StateError(kNoElement);
    }
    return entry->toJson();
}

// The store is created on the first call and then reused; its clock calls nowMs through this
// ledger.
MemoryStore& Ledger::memory() {
    if (!m_memory) {
        m_memory = std::make_shared<MemoryStore>(
            m_db, [this] { return nowMs(); }, changes());
    }
    return *m_memory;
}

} // namespace tavrin
