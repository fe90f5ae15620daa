#pragma once

// Internal to ledger_core: one record reader written once as a template over these two views reads a row either
// from a DbRow (by column name) or from a DbCursor (by position), with the same checks.

#include "ledger_core/db/db_cursor.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/json_fields.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

namespace tavrin {

// The names as a select list, each with the prefix ("t." gives "t.id, t.type, …").
template <std::size_t N> QString columnList(const std::array<QString, N>& names, const QString& prefix = {}) {
    QStringList list;
    for (const QString& name : names) {
        list.append(prefix + name);
    }
    return list.join(QStringLiteral(", "));
}

// A row read by column name; names[c] is the name of the record's column c.
template <std::size_t N> struct RowByName {
    const DbRow& row;
    const std::array<QString, N>& names;
    const QString& name(int c) const { return names[std::size_t(c)]; }
    qint64 integer(int c) const { return rowInt(row, name(c)); }
    std::optional<qint64> optInteger(int c) const { return rowOptInt(row, name(c)); }
    QString text(int c) const { return rowText(row, name(c)); }
    std::optional<QString> optText(int c) const { return rowOptText(row, name(c)); }
    std::optional<double> optReal(int c) const { return rowOptReal(row, name(c)); }
    QStringList textList(int c) const { return rowJsonTextList(row, name(c)); }
    Json map(int c) const { return rowJsonMap(row, name(c)); }
};

// A row read by position, the record's column c at first + c; names serve the messages.
template <std::size_t N> struct RowByPosition {
    const DbCursor& row;
    int first;
    const std::array<QString, N>& names;
    const QString& name(int c) const { return names[std::size_t(c)]; }
    qint64 integer(int c) const { return row.integer(first + c); }
    std::optional<qint64> optInteger(int c) const { return row.optInteger(first + c); }
    QString text(int c) const { return row.text(first + c); }
    std::optional<QString> optText(int c) const { return row.optText(first + c); }
    std::optional<double> optReal(int c) const { return row.optReal(first + c); }
    QStringList textList(int c) const { return columnJsonTextList(row.utf8(first + c), name(c)); }
    Json map(int c) const { return columnJsonMap(row.utf8(first + c), name(c)); }
};

} // namespace tavrin
