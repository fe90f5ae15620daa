#pragma once

#include "ledger_core/db/ledger_database.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace tavrin {

// Names of the temporary copies: prefix, microseconds since the epoch, suffix, in QDir::tempPath().
inline const QString kSnapshotFilePrefix = QStringLiteral("tavrin-snapshot-");
inline const QString kRestoreFilePrefix = QStringLiteral("tavrin-restore-");
inline const QString kDatabaseFileSuffix = QStringLiteral(".db");

// Messages of the format errors a picked file can cause.
inline const QString kNotSqliteFile = QStringLiteral("不是 SQLite 文件");
inline const QString kFileCorruptedPrefix = QStringLiteral("文件已损坏：");
inline const QString kNotLedgerFile = QStringLiteral("不是木栖的账本文件");
inline const QString kBackupVersionPrefix = QStringLiteral("备份的数据库版本 ");
inline const QString kBackupVersionSuffix = QStringLiteral(" 比当前应用新，先升级应用");
// A ledger file whose tables, migrations or rows the ledger cannot use: "账本文件内容有误：" and what failed.
inline const QString kLedgerFileInvalidPrefix = QStringLiteral("账本文件内容有误：");
// The live file stayed locked for the whole of the bounded wait.
inline const QString kLedgerBusy = QStringLiteral("账本正被占用，恢复没有进行，请稍后再试");

// How long a restore waits for a live file that another connection keeps locked.
inline constexpr int kRestoreBusyLimitMs = 5000;

// A consistent, compacted copy of the whole database file as bytes (VACUUM INTO a private temporary file,
// which is gone when the call returns).
QByteArray snapshotDatabaseBytes(LedgerDatabase& database);

// Replaces the live database's content by the SQLite file image in bytes and returns the number of confirmed
// transactions in it. Everything is done to a private copy first: it must be an intact ledger of a known version
// whose schema holds nothing but the ledger's tables and indexes; it is migrated, its change log and sync state
// are emptied, and its rows must read back and pass the integrity check. Only then is it copied over the live
// file. Any refusal is a FormatError (a busy live file a DatabaseException after a bounded wait), and the live
// file is left as it was. The copy is awaited step by step; nothing else may use the database meanwhile (it
// throws StateError if tried). No temporary file stays behind.
QCoro::Task<qint64> restoreDatabaseBytes(LedgerDatabase& database, QByteArray bytes);

} // namespace tavrin
