#pragma once

// Internal to ledger_core/src/db: the RAII handles and row helpers shared by the database wrapper and the
// whole-file operations. Nothing outside this folder includes it.

#include "ledger_core/db/database_exception.h"
#include "ledger_core/db/db_row.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <memory>

namespace tavrin::sqlite {

struct ConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The connection's last failure as a DatabaseException (extended code and message).
[[noreturn]] void throwLast(sqlite3* db);
// A failure with a given result code; the message is the connection's when it reports the same code,
// SQLite's description of the code otherwise.
[[noreturn]] void throwCode(sqlite3* db, int rc);

// Opens a connection with extended result codes, the defensive setting on and schema code untrusted.
// flags are sqlite3_open_v2's. Throws DatabaseException when the file cannot be opened.
ConnectionPtr openConnection(const QString& path, int flags);

// Prepares the first statement of sql. hasTail is set when more than white space follows it.
// The statement is null for a text without any statement.
StatementPtr prepare(sqlite3* db, const QString& sql, unsigned int prepareFlags, bool* hasTail);

// Binds positional parameters: null, bool (0/1), integers, double, QString (UTF-8 text), QByteArray (blob),
// DbUtf8Text (its bytes as text).
// Any other type is a TypeError naming the parameter's position. The bytes of texts and blobs are bound in place and
// kept in keep, which must outlive the bindings (until the statement is reset with its bindings cleared).
void bind(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params, BoundBytes& keep);

// The column of the current row as a DbRow holds it: null, qint64, double, QString (text) or QByteArray (blob).
DbValue columnValue(sqlite3_stmt* stmt, int column);

// Binds params, steps the statement to its end and collects its rows (at most maxRows when given, -1 for all).
// The statement is left reset with its bindings cleared, also on failure.
QList<DbRow> run(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params, qsizetype maxRows = -1);

// Runs one parameterless query on a connection that has no statement cache (the restore's read-only copy).
QList<DbRow> query(sqlite3* db, const QString& sql, qsizetype maxRows = -1);

} // namespace tavrin::sqlite
