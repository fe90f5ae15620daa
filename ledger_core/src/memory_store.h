#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tavrin {

class ChangeLog;
class LedgerDatabase;

// The kinds of memory keys: a merchant name, or a short description word when there is no merchant.
namespace MemoryKind {
inline const QString merchant = QStringLiteral("merchant");
inline const QString keyword = QStringLiteral("keyword");
} // namespace MemoryKind

// Where an entry's values last came from: plain confirmations, or a correction by the user.
namespace MemorySource {
inline const QString confirmed = QStringLiteral("confirmed");
inline const QString userCorrection = QStringLiteral("user_correction");
} // namespace MemorySource

// The keys of an entry's map (its change-log payload and its form on the sync wire and in backups).
namespace MemoryField {
inline const QString key = QStringLiteral("key");
inline const QString kind = QStringLiteral("kind");
inline const QString categoryId = QStringLiteral("category_id");
inline const QString accountId = QStringLiteral("account_id");
inline const QString hits = QStringLiteral("hits");
inline const QString corrections = QStringLiteral("corrections");
inline const QString source = QStringLiteral("source");
} // namespace MemoryField

// Messages of the ValidationException that upsertRaw throws for a value of the wrong kind ("<key>: <message>"),
// and the field named when the map itself is not a JSON object.
namespace MemoryText {
inline const QString mustBeText = QStringLiteral("must be a text");
inline const QString mustBeTextOrNull = QStringLiteral("must be a text or null");
inline const QString mustBeInteger = QStringLiteral("must be an integer");
inline const QString mustBeObject = QStringLiteral("must be an object");
inline const QString entryField = QStringLiteral("memory");
} // namespace MemoryText

// The shortest and longest description (in UTF-16 code units, after trimming) that becomes a keyword key.
inline constexpr qsizetype kKeywordMinLength = 2;
inline constexpr qsizetype kKeywordMaxLength = 12;
// A description made only of these is a bare amount and never a key.
inline const QString kBareAmountPattern = QStringLiteral("^[\\d\\s.,¥￥元块]+$");

// One learned key as read back (updated_at is not kept).
struct MemoryEntry {
    QString key;
    QString kind;
    std::optional<QString> categoryId;
    std::optional<QString> accountId;
    qint64 hits = 1;
    qint64 corrections = 0;
    QString source;

    // Columns key, kind, category_id, account_id, hits, corrections, source; hits and corrections must be
    // integers (TypeError naming the column otherwise).
    static MemoryEntry fromRow(const DbRow& row);
    // key, kind, category_id, account_id (null when none), hits, corrections, source, in this order.
    Json toJson() const;

    bool operator==(const MemoryEntry&) const = default;
};

// What one committed expense or income teaches the memory. Corrections are the caller's judgement of what the
// user changed; either one counts the step as a correction.
struct MemoryLesson {
    std::optional<QString> merchant = std::nullopt;
    std::optional<QString> description = std::nullopt;
    std::optional<QString> categoryId = std::nullopt;
    std::optional<QString> accountId = std::nullopt;
    bool categoryCorrected = false;
    bool accountCorrected = false;
};

// The merchant memory: which category and account went with a merchant or keyword, how often it was confirmed
// and how often corrected. Every call goes to the database, on the caller's transaction scope; only inside a
// batch (a group commit) does learn keep the entries it has read or written.
class MemoryStore {
public:
    // clock: UTC milliseconds since the epoch (the ledger's).
    MemoryStore(LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes);

    // The key of a lesson: the trimmed merchant when not empty; else the trimmed description when it is 2 to 12
    // UTF-16 code units long and not a bare amount; else none.
    static std::optional<QString> keyOf(const std::optional<QString>& merchant,
                                        const std::optional<QString>& description);

    // Inserts or updates the lesson's key and records one "memory" change with the entry read back. A lesson
    // without a key writes nothing. Once an entry has been corrected, plain confirmations only count hits: its
    // category moves only with a further correction, its account only with an account correction. Runs in a
    // transaction scope (joining the caller's), so the row and its change record stand or fall together.
    void learn(const MemoryLesson& lesson);

    // Between these two calls learn reads each key's entry at most once and then keeps it as it writes it; any
    // other write through the store drops what is kept. The caller opens and closes a batch inside one transaction
    // scope, so that nothing else writes the table meanwhile. A batch does not nest.
    void beginBatch();
    void endBatch() noexcept;

    std::optional<MemoryEntry> get(const QString& key);
    // Most corrected first, then most hit, then oldest row.
    QList<MemoryEntry> all(qint64 limit);

    // Writes one entry from its map as it came from elsewhere (a remote change): hits 1, corrections 0 and source
    // "confirmed" when absent or null; updated_at now. Records no change. Throws ValidationException for a value
    // of the wrong kind (key, kind and source texts; the ids texts or null; hits and corrections integers), so
    // that no entry is stored that could not be read back.
    void upsertRaw(const Json& map);
    // Deletes the entry of the key, if any. Records no change.
    void deleteRaw(const QString& key);

private:
    // The entry's map after a write; the entry must exist.
    Json row(const QString& key);

    // The entry of a key as learn sees it: from the batch when kept there, else read.
    std::optional<MemoryEntry> entryForLearn(const QString& key);

    LedgerDatabase& m_db;
    std::function<qint64()> m_clock;
    ChangeLog& m_changes;
    // The open batch's entries by the UTF-8 bytes of their key (the table compares keys as bytes).
    std::optional<QHash<QByteArray, std::optional<MemoryEntry>>> m_batch;
};

} // namespace tavrin
