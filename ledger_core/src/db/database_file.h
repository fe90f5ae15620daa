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

// A consistent, compacted copy of the whole database file as bytes (VACUUM INTO a private temporary file,
// which is gone when the call returns).
QByteArray snapshotDatabaseBytes(LedgerDatabase& database);

// Replaces the live database's content by the SQLite file image in bytes and returns the number of confirmed
// transactions in it. A file that is not an intact ledger of a known version fails with a FormatError before
// anything is written. The copy is awaited step by step; nothing else may use the database meanwhile (it
// throws StateError if tried). No temporary file stays behind.
QCoro::Task<qint64> restoreDatabaseBytes(LedgerDatabase& database, QByteArray bytes);

} // namespace tavrin
