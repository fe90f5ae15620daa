#pragma once

#include "ledger_core/db/db_row.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

struct sqlite3_stmt;

namespace tavrin {

// The current row of a query being stepped, read by column position. Long results read this way skip the map of
// column names that a DbRow builds per row. Valid only while the row is current (during LedgerDatabase::forEachRow's
// call). The typed readers check the stored type as the DbRow readers do: another type is a TypeError naming the
// column.
class DbCursor {
public:
    explicit DbCursor(sqlite3_stmt* stmt) noexcept : m_stmt(stmt) {}

    int columnCount() const;
    // The column's name or AS alias, for messages.
    QString name(int column) const;
    bool isNull(int column) const;

    qint64 integer(int column) const;
    std::optional<qint64> optInteger(int column) const;
    double real(int column) const; // integers are accepted as reals
    std::optional<double> optReal(int column) const;
    QString text(int column) const;
    std::optional<QString> optText(int column) const;
    // A text column's UTF-8 bytes as stored, without a copy; valid until the cursor moves.
    QByteArrayView utf8(int column) const;
    // The value as select would have put it in a DbRow.
    DbValue value(int column) const;

private:
    [[noreturn]] void wrongType(int column, const char* expected) const;
    int type(int column) const;

    sqlite3_stmt* m_stmt;
};

} // namespace tavrin
