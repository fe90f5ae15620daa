#include "ledger_core/db/database_file.h"

#include "ledger_core/db/sqlite_support.h"
#include "ledger_core/integrity_check.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

// Reaches the connection behind a LedgerDatabase for the whole-file operations of this file.
class LedgerDatabaseAccess {
public:
    static sqlite3* handle(LedgerDatabase& database) { return database.m_connection.get(); }
    static void setFileRestoreRunning(LedgerDatabase& database, bool running) {
        database.m_fileRestoreRunning = running;
    }
};

namespace {

const QByteArray kSqliteHeader("SQLite format 3\0", 16);
constexpr qsizetype kMinimumFileSize = 100;
constexpr int kPagesPerStep = 5;
constexpr auto kBusyPause = 250ms;
constexpr int kNameAttempts = 100;

const QString kVacuumInto = u"VACUUM INTO ?"_s;
const QString kIntegrityCheck = u"PRAGMA integrity_check"_s;
const QString kSelectTableNames = u"SELECT name FROM sqlite_master WHERE type = 'table'"_s;
const QString kSelectSchemaCode = u"SELECT name FROM sqlite_master WHERE type IN ('trigger', 'view') LIMIT 1"_s;
const QString kSelectSchemaObjects =
    u"SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN ('table', 'index')"_s;
const QString kSqliteSequence = u"sqlite_sequence"_s;
const QString kAutoIndexPrefix = u"sqlite_autoindex_"_s;
const QString kJournalModeDelete = u"PRAGMA journal_mode = DELETE;"_s;
const QString kDeleteChanges = u"DELETE FROM changes"_s;
const QString kDeleteSyncState = u"DELETE FROM sync_state"_s;
const QString kCountConfirmed = u"SELECT COUNT(*) AS n FROM transactions WHERE status = 'confirmed'"_s;

// The files SQLite may keep beside a database file.
const QStringList kSideFileSuffixes{u"-wal"_s, u"-shm"_s, u"-journal"_s};

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void removeWithSideFiles(const QString& path) {
    QFile::remove(path);
    for (const QString& suffix : kSideFileSuffixes) {
        QFile::remove(path + suffix);
    }
}

// Creates prefix + microseconds + ".db" in the temporary folder, exclusively (O_CREAT | O_EXCL) and readable
// by the owner only, holding content. A name already in use, or with SQLite side files lying beside it (a WAL
// file planted there would be read as part of the copy), is skipped for the next microsecond.
QString createPrivateFile(const QString& prefix, const QByteArray& content) {
    static qint64 lastStamp = 0;
    const QDir folder(QDir::tempPath());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const qint64 stamp = std::max(nowMicros(), lastStamp + 1);
        lastStamp = stamp;
        const QString path = folder.filePath(prefix + QString::number(stamp) + kDatabaseFileSuffix);
        if (taken(path) || std::any_of(kSideFileSuffixes.begin(), kSideFileSuffixes.end(),
                                       [&](const QString& suffix) { return taken(path + suffix); })) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (taken(path)) {
                continue; // someone was quicker
            }
            throw DatabaseException(SQLITE_CANTOPEN, u"cannot create "_s + path + u": "_s + file.errorString());
        }
        const bool written = file.write(content) == content.size() && file.flush();
        const QString error = file.errorString();
        file.close();
        if (!written || file.error() != QFileDevice::NoError) {
            QFile::remove(path);
            throw DatabaseException(SQLITE_IOERR_WRITE, u"cannot write "_s + path + u": "_s + error);
        }
        return path;
    }
    throw DatabaseException(SQLITE_CANTOPEN, u"no free temporary file name for "_s + prefix);
}

// Owns a temporary copy: removes it and its side files when the scope ends, whatever the outcome.
class TemporaryCopy {
public:
    explicit TemporaryCopy(QString path) : m_path(std::move(path)) {}
    ~TemporaryCopy() { removeWithSideFiles(m_path); }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
};

bool isCorruption(const DatabaseException& e) {
    return e.primaryCode() == SQLITE_CORRUPT || e.primaryCode() == SQLITE_NOTADB;
}

void checkIntegrity(sqlite3* copy) {
    QList<DbRow> rows;
    try {
        rows = sqlite::query(copy, kIntegrityCheck, 1);
    } catch (const DatabaseException& e) {
        // Damage bad enough that the check cannot even start (an unreadable schema page).
        if (isCorruption(e)) {
            throw FormatError(kFileCorruptedPrefix + e.message());
        }
        throw;
    }
    const QString first = rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().begin()->toString();
    if (first != u"ok"_s) {
        throw FormatError(kFileCorruptedPrefix + first);
    }
}

void checkTables(sqlite3* copy) {
    QSet<QString> tables;
    for (const DbRow& row : sqlite::query(copy, kSelectTableNames)) {
        tables.insert(row.value(u"name"_s).toString());
    }
    for (const QString& required : {u"schema_migrations"_s, u"transactions"_s, u"accounts"_s, u"categories"_s}) {
        if (!tables.contains(required)) {
            throw FormatError(kNotLedgerFile);
        }
    }
    // The ledger's schema has neither triggers nor views; carried in, they would run inside the user's ledger
    // on every later write or read.
    if (!sqlite::query(copy, kSelectSchemaCode).isEmpty()) {
        throw FormatError(kNotLedgerFile);
    }
}

// The tables and indexes the ledger's schema knows, with their SQL, from the migration scripts run on an
// in-memory database.
const QHash<QString, QString>& knownSchemaObjects() {
    static const QHash<QString, QString> known = [] {
        QHash<QString, QString> objects;
        const sqlite::ConnectionPtr scratch =
            sqlite::openConnection(u":memory:"_s, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
        sqlite::query(scratch.get(), LedgerDatabase::kCreateMigrationsTable);
        for (const auto& [version, script] : LedgerDatabase::migrations()) {
            char* error = nullptr;
            if (sqlite3_exec(scratch.get(), script.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
                sqlite3_free(error);
                sqlite::throwLast(scratch.get());
            }
        }
        for (const DbRow& row : sqlite::query(scratch.get(), kSelectSchemaObjects)) {
            objects.insert(row.value(u"type"_s).toString() + u' ' + row.value(u"name"_s).toString(),
                           row.value(u"sql"_s).toString());
        }
        return objects;
    }();
    return known;
}

// Nothing but the ledger's own tables and indexes: a table or index of another name (a padding table, an index
// on an expression), or one of the ledger's names with other SQL, would be carried into the user's ledger.
void checkSchemaObjects(sqlite3* copy) {
    const QHash<QString, QString>& known = knownSchemaObjects();
    for (const DbRow& row : sqlite::query(copy, kSelectSchemaObjects)) {
        const QString type = row.value(u"type"_s).toString();
        const QString name = row.value(u"name"_s).toString();
        const auto it = known.constFind(type + u' ' + name);
        if (it != known.constEnd()) {
            if (row.value(u"sql"_s).toString() != *it) {
                throw FormatError(kNotLedgerFile);
            }
            continue;
        }
        // SQLite's own: the AUTOINCREMENT counter and the indexes behind PRIMARY KEY and UNIQUE (no SQL).
        const bool own = (type == u"table"_s && name == kSqliteSequence) ||
                         (type == u"index"_s && name.startsWith(kAutoIndexPrefix) && row.value(u"sql"_s).isNull() &&
                          known.contains(u"table "_s + row.value(u"tbl_name"_s).toString()));
        if (!own) {
            throw FormatError(kNotLedgerFile);
        }
    }
}

void checkVersion(sqlite3* copy) {
    const QList<DbRow> rows = sqlite::query(copy, LedgerDatabase::kSelectSchemaVersion);
    const DbValue value = rows.isEmpty() ? DbValue() : rows.first().value(u"v"_s);
    qint64 version = 0;
    if (value.typeId() == QMetaType::LongLong) {
        version = value.toLongLong();
    } else if (!value.isNull()) {
        throw FormatError(kNotLedgerFile); // versions are integers in every ledger
    }
    if (version > LedgerDatabase::knownSchemaVersion()) {
        throw FormatError(kBackupVersionPrefix + QString::number(version) + kBackupVersionSuffix);
    }
}

struct BackupFinisher {
    void operator()(sqlite3_backup* backup) const noexcept { sqlite3_backup_finish(backup); }
};
using BackupPtr = std::unique_ptr<sqlite3_backup, BackupFinisher>;

// Takes the live connection out of WAL for the copy (SQLite's backup refuses a WAL destination whose page
// size differs from the source's) and brings it back on every way out, also when the coroutine is dropped.
class OutOfWal {
public:
    // The live connection has just been switched to rollback-journal mode.
    explicit OutOfWal(LedgerDatabase& database) : m_database(database) {}
    ~OutOfWal() {
        LedgerDatabaseAccess::setFileRestoreRunning(m_database, false);
        try {
            m_database.execute(LedgerDatabase::kJournalModeWal);
        } catch (...) {
            // Keeps the failure that got us here; the next start sets WAL again.
        }
    }
    OutOfWal(const OutOfWal&) = delete;
    OutOfWal& operator=(const OutOfWal&) = delete;

private:
    LedgerDatabase& m_database;
};

bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// Waits between tries while another connection holds the live file, for kRestoreBusyLimitMs in all; then the
// restore gives up with kLedgerBusy.
class BusyWait {
public:
    QCoro::Task<void> pause(int rc) {
        if (!m_since.isValid()) {
            m_since.start();
        } else if (m_since.elapsed() >= kRestoreBusyLimitMs) {
            throw DatabaseException(rc, kLedgerBusy);
        }
        co_await QCoro::sleepFor(kBusyPause);
    }
    void reset() { m_since.invalidate(); }

private:
    QElapsedTimer m_since;
};

// Copies the checked file into the live connection with SQLite's online backup, a few pages a step. The
// event loop runs between steps, and waits a moment when the live file is busy.
QCoro::Task<void> copyInto(LedgerDatabase& database, sqlite3* source) {
    sqlite3* live = LedgerDatabaseAccess::handle(database);
    BusyWait busy;
    for (;;) {
        int busyCode = 0;
        try {
            database.execute(kJournalModeDelete);
        } catch (const DatabaseException& e) {
            if (!isBusy(e.code())) {
                throw;
            }
            busyCode = e.code();
        }
        if (busyCode == 0) {
            break;
        }
        co_await busy.pause(busyCode);
    }
    busy.reset();
    OutOfWal outOfWal(database);
    {
        BackupPtr backup(sqlite3_backup_init(live, "main", source, "main"));
        if (!backup) {
            sqlite::throwLast(live);
        }
        LedgerDatabaseAccess::setFileRestoreRunning(database, true);
        while (true) {
            const int rc = sqlite3_backup_step(backup.get(), kPagesPerStep);
            if (rc == SQLITE_DONE) {
                break;
            }
            if (rc == SQLITE_OK) {
                busy.reset();
                co_await QCoro::sleepFor(0ms);
            } else if (isBusy(rc)) {
                // Finishing the backup unfinished rolls back whatever it had written: the ledger stays as it was.
                co_await busy.pause(rc);
            } else {
                sqlite::throwCode(live, rc);
            }
        }
        const int rc = sqlite3_backup_finish(backup.release());
        if (rc != SQLITE_OK) {
            sqlite::throwCode(live, rc);
        }
    }
}

// Does to the private copy everything the restore would otherwise do to the live file afterwards: migrates it (a
// file from an older version gets the missing tables), empties its change log and sync state (the restored
// ledger has nothing pending, and a new device id pulls from the start), and reads its rows back with the
// ledger's own readers and the integrity check. Returns the number of confirmed transactions. The copy is left
// in rollback-journal mode, so that its whole content is in the one file.
qint64 prepareCopy(const QString& path) {
    std::unique_ptr<LedgerDatabase> copy;
    try {
        copy = LedgerDatabase::open(path);
        copy->execute(kDeleteChanges);
        copy->execute(kDeleteSyncState);
    } catch (const DatabaseException& e) {
        throw FormatError(kLedgerFileInvalidPrefix + e.message());
    }
    checkLedgerContent(*copy, kLedgerFileInvalidPrefix);
    const qint64 confirmed = rowInt(copy->select(kCountConfirmed).value(0), u"n"_s);
    copy->execute(kJournalModeDelete);
    return confirmed;
}

} // namespace

QByteArray snapshotDatabaseBytes(LedgerDatabase& database) {
    // VACUUM INTO accepts an existing empty file, so the copy goes into one created privately beforehand
    // rather than into a file SQLite would create with the default permissions.
    TemporaryCopy copy(createPrivateFile(kSnapshotFilePrefix, {}));
    database.execute(kVacuumInto, {copy.path()});
    QFile file(copy.path());
    if (!file.open(QIODevice::ReadOnly)) {
        throw DatabaseException(SQLITE_IOERR_READ, u"cannot read "_s + copy.path() + u": "_s + file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw DatabaseException(SQLITE_IOERR_READ, u"cannot read "_s + copy.path() + u": "_s + file.errorString());
    }
    return bytes;
}

QCoro::Task<qint64> restoreDatabaseBytes(LedgerDatabase& database, QByteArray bytes) {
    if (bytes.size() < kMinimumFileSize || !bytes.startsWith(kSqliteHeader)) {
        throw FormatError(kNotSqliteFile);
    }
    qint64 confirmed = 0;
    {
        const TemporaryCopy file(createPrivateFile(kRestoreFilePrefix, bytes));
        bytes = QByteArray();
        {
            const sqlite::ConnectionPtr copy = sqlite::openConnection(file.path(), SQLITE_OPEN_READONLY);
            checkIntegrity(copy.get());
            checkTables(copy.get());
            checkSchemaObjects(copy.get());
            checkVersion(copy.get());
        }
        confirmed = prepareCopy(file.path());
        // Declared after the file, so the connection is closed before the file goes.
        const sqlite::ConnectionPtr source = sqlite::openConnection(file.path(), SQLITE_OPEN_READONLY);
        co_await copyInto(database, source.get());
    }
    database.execute(LedgerDatabase::kForeignKeysOn);
    co_return confirmed;
}

} // namespace tavrin
