/*
 * Reads the row a stepping SQLite statement currently points at, by column position. Each typed
 * reader asks SQLite for the column's stored type first and throws a TypeError naming the column
 * on a mismatch, so no value is converted silently. The optional readers return nullopt on NULL
 * and otherwise delegate to the plain reader.
 */
#include "ledger_core/db/db_cursor.h"

#include "ledger_core/db/sqlite_support.h"

using namespace Qt::StringLiterals;

namespace tavrin {

int DbCursor::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString DbCursor::name(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int DbCursor::type(int column) const {
    return sqlite3_column_type(m_stmt, column);
}

bool DbCursor::isNull(int column) const {
    return type(column) == SQLITE_NULL;
}

void DbCursor::wrongType(int column, const char* expected) const {
    throw TypeError(u"column "_s + name(column) + u" is not "_s + QLatin1String(expected));
}

qint64 DbCursor::integer(int column) const {
    // The type is checked before reading because sqlite3_column_int64 would coerce a stored real
    // or text into an integer, for example a real 2.5 into 2.
    if (type(column) != SQLITE_INTEGER) {
        wrongType(column, "an integer");
    }
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<qint64> DbCursor::optInteger(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return integer(column);
}

double DbCursor::real(int column) const {
    switch (type(column)) {
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_INTEGER:
        return static_cast<double>(sqlite3_column_int64(m_stmt, column));
    // NULL, text and blob values end here. wrongType never returns, so nothing needs to be
    // returned after it.
    default:
        wrongType(column, "a number");
    }
}

std::optional<double> DbCursor::optReal(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return real(column);
}

QByteArrayView DbCursor::utf8(int column) const {
    if (type(column) != SQLITE_TEXT) {
        wrongType(column, "a text");
    }
    // The pointer is taken before the byte count, the order in which SQLite's length describes the
    // returned text. The explicit length keeps any embedded NUL in the view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_stmt, column));
}

QString DbCursor::text(int column) const {
    const QByteArrayView bytes = utf8(column);
    return QString::fromUtf8(bytes.data(), bytes.size());
}

std::optional<QString> DbCursor::optText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

DbValue DbCursor::value(int column) const {
    return sqlite::columnValue(m_stmt, column);
}

} // namespace tavrin
