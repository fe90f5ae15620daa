#include "ledger_core/db/database_file.h"

#include "ledger_core/db/sqlite_support.h"

#include <QCoro/QCoroTimer>
#include <QDir>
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
    explicit OutOfWal(LedgerDatabase& database) : m_database(database) { m_database.execute(kJournalModeDelete); }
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

// Copies the checked file into the live connection with SQLite's online backup, a few pages a step. The
// event loop runs between steps, and waits a moment when the live file is busy.
QCoro::Task<void> copyInto(LedgerDatabase& database, sqlite3* source) {
    sqlite3* live = LedgerDatabaseAccess::handle(database);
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
                co_await QCoro::sleepFor(0ms);
            } else if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
                co_await QCoro::sleepFor(kBusyPause);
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
    {
        const TemporaryCopy file(createPrivateFile(kRestoreFilePrefix, bytes));
        bytes = QByteArray();
        // Declared after the file, so the connection is closed before the file goes.
        const sqlite::ConnectionPtr copy = sqlite::openConnection(file.path(), SQLITE_OPEN_READONLY);
        checkIntegrity(copy.get());
        checkTables(copy.get());
        checkVersion(copy.get());
        co_await copyInto(database, copy.get());
    }
    database.execute(LedgerDatabase::kForeignKeysOn);
    database.migrate();
    // The restored ledger has nothing pending, and a new device id pulls everything from the start.
    database.execute(kDeleteChanges);
    database.execute(kDeleteSyncState);
    co_return rowInt(database.select(kCountConfirmed).value(0), u"n"_s);
}

} // namespace tavrin
