/*
 * Thin helpers over the SQLite C API shared by the database code. openConnection opens and hardens
 * a connection, prepare compiles the first statement of a text, and bind attaches positional
 * parameters. run then steps a statement and turns each row into a DbRow through columnValue.
 * Every failing SQLite call ends in throwCode or throwLast, which raise DatabaseException.
 * ResetGuard and the BoundBytes list keep a statement reusable: bound texts and blobs stay alive
 * until the bindings are cleared.
 */
#include "ledger_core/db/sqlite_support.h"

#include "ledger_core/db/db_text.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin::sqlite {

namespace {

// Resets the statement and clears its bindings when the scope ends, whatever happens inside it.
class ResetGuard {
public:
    explicit ResetGuard(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    // Reset comes before clearing the bindings, and both run even when binding or stepping threw.
    // The statement is then ready for its next use with no parameter still pointing at bytes that
    // are about to be freed.
    ~ResetGuard() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

private:
    sqlite3_stmt* m_stmt;
};

// Only ASCII white space counts. After "SELECT 1; -- note" the tail is " -- note", and its '-'
// makes this return false, so prepare reports a tail. An empty tail returns true.
bool onlySpace(const char* text) {
    for (; *text != '\0'; ++text) {
        const char c = *text;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
            return false;
        }
    }
    return true;
}

// Only SQLITE_OK passes; the db_config and bind calls report success with it.
void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) {
        throwCode(db, rc);
    }
}

} // namespace

// Reads the stored type of the column first and converts by that type. SQLITE_NULL falls to the
// default case and gives a null value.
DbValue columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return DbValue(static_cast<qint64>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return DbValue(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        // sqlite3_column_bytes is called after sqlite3_column_text, so it counts the bytes of the
        // UTF-8 text just read.
        const int size = sqlite3_column_bytes(stmt, column);
        return DbValue(QString::fromUtf8(text, size));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return DbValue(QByteArray(data, size));
    }
    default:
        return DbValue();
    }
}

// Connections are opened with extended result codes, so the code carries the detailed variant, not
// just the primary one.
void throwLast(sqlite3* db) {
    throw DatabaseException(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

// When the connection still reports rc, its own message is the more specific one. With a null db,
// or a code the connection does not report, SQLite's generic description of rc is used.
void throwCode(sqlite3* db, int rc) {
    if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
        throwLast(db);
    }
    throw DatabaseException(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

ConnectionPtr openConnection(const QString& path, int flags) {
    // Nothing here reads SQLite's memory statistics, and keeping them takes a global lock on every allocation.
    // The setting only takes before SQLite first starts; when something else started it, it is refused and the
    // statistics stay on, which changes nothing but speed.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(memoryStatistics);
    sqlite3* raw = nullptr;
    // SQLite usually hands back a handle even when opening fails. It is wrapped at once so that
    // such a handle is closed when the exception leaves.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    ConnectionPtr db(raw);
    if (rc != SQLITE_OK) {
        // A null handle means SQLite could not even allocate one, so there is no connection
        // message to read.
        if (!db) {
            throw DatabaseException(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        }
        throwLast(db.get());
    }
    sqlite3_extended_result_codes(db.get(), 1);
    // Ordinary SQL may not corrupt the file on purpose (writable_schema, sqlite_dbpage, ...), and functions
    // with side effects may not run from views, triggers or defaults found in a file's schema.
    check(db.get(), sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
    // With the schema untrusted, functions that have side effects cannot run from views, triggers
    // or defaults found in the file.
    check(db.get(), sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
    return db;
}

StatementPtr prepare(sqlite3* db, const QString& sql, unsigned int prepareFlags, bool* hasTail) {
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size() + 1), prepareFlags, &raw, &tail);
    // On failure raw is null, and a text of only white space or comments succeeds with a null raw,
    // which is returned as a null statement.
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) {
        throwCode(db, rc);
    }
    if (hasTail != nullptr) {
        *hasTail = tail != nullptr && !onlySpace(tail);
    }
    return stmt;
}

void bind(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params, BoundBytes& keep) {
    // The count is checked before anything is bound. A statement with "?, ?" given one value
    // throws "statement takes 2 parameters, 1 given". Numbered parameters count by their highest
    // index, so a text that repeats "?1" takes one value.
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (params.size() != expected) {
        throw ArgumentError(u"statement takes "_s + QString::number(expected) + u" parameters, "_s +
                            QString::number(params.size()) + u" given"_s);
    }
    for (int i = 0; i < expected; ++i) {
        const DbValue& v = params.at(i);
        // SQLite numbers parameters from 1.
        const int index = i + 1;
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // Values above the qint64 maximum are refused rather than wrapped. 2^63 would
            // otherwise bind as a negative number.
            if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                throw ArgumentError(u"parameter "_s + QString::number(index) + u" is out of the 64-bit range"_s);
            }
            rc = sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(u));
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QString: {
            // SQLITE_STATIC makes SQLite use these bytes in place, so they must stay in keep until
            // the bindings are cleared.
            const QByteArray& utf8 = keep.emplace_back(static_cast<const QString*>(v.constData())->toUtf8());
            rc = sqlite3_bind_text64(stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                     SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray& bytes = keep.emplace_back(*static_cast<const QByteArray*>(v.constData()));
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                     SQLITE_STATIC);
            break;
        }
        default:
            // DbUtf8Text already holds UTF-8, so its bytes are bound as text without going through
            // QString.
            if (v.metaType() == QMetaType::fromType<DbUtf8Text>()) {
                const QByteArray& utf8 = keep.emplace_back(static_cast<const DbUtf8Text*>(v.constData())->utf8);
                rc = sqlite3_bind_text64(stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                         SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            // Any other type, such as a date, is refused, and the message names its position and
            // type.
            throw TypeError(u"parameter "_s + QString::number(index) + u" has an unsupported type: "_s +
                            QString::fromLatin1(v.typeName()));
        }
        check(db, rc);
    }
}

QList<DbRow> run(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params, qsizetype maxRows) {
    BoundBytes keep; // outlives the guard, which clears the bindings first
    ResetGuard guard(stmt);
    bind(db, stmt, params, keep);
    QList<DbRow> rows;
    // Column names are read once per run, not once per row. A column with an AS alias is named by
    // the alias.
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    }
    while (true) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            // Any result other than a row or the end of the statement throws. The guard still
            // resets the statement on the way out.
            throwCode(db, rc);
        }
        DbRow row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row.insert(names.at(c), columnValue(stmt, c));
        }
        rows.append(std::move(row));
        if (maxRows >= 0 && rows.size() >= maxRows) {
            break; // the rest is not wanted: a corrupt file may fail further on
        }
    }
    return rows;
}

QList<DbRow> query(sqlite3* db, const QString& sql, qsizetype maxRows) {
    // Flags 0 and no tail check mean only the first statement of a script runs and the rest is
    // ignored. The statement is finalized when stmt leaves scope after run.
    StatementPtr stmt = prepare(db, sql, 0, nullptr);
    if (!stmt) {
        return {};
    }
    return run(db, stmt.get(), {}, maxRows);
}

} // namespace tavrin::sqlite
