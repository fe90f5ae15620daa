#pragma once

#include "common/errors.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace tavrin {

// One value of a result row: a null QVariant, qint64, double, QString or QByteArray (blob).
using DbValue = QVariant;
// One result row: column name (or its AS alias) to value.
using DbRow = QHash<QString, DbValue>;
// Positional parameters bound to "?" in order. Bind std::nullopt-like absence as QVariant().
using DbParams = QVariantList;
// The bytes of a statement's text and blob parameters, held for as long as the statement is bound to them, so that
// SQLite can read them in place instead of copying each one.
using BoundBytes = QVarLengthArray<QByteArray, 16>;

// Typed accessors for row readers. A missing column or a value of another type is a TypeError naming the column.
qint64 rowInt(const DbRow& row, const QString& column);
std::optional<qint64> rowOptInt(const DbRow& row, const QString& column);
double rowReal(const DbRow& row, const QString& column); // integers are accepted as reals
std::optional<double> rowOptReal(const DbRow& row, const QString& column);
QString rowText(const DbRow& row, const QString& column);
std::optional<QString> rowOptText(const DbRow& row, const QString& column);
bool rowBool(const DbRow& row, const QString& column); // integer 1 is true, any other integer false

// A parameter for an optional text / integer: null when absent.
inline DbValue dbOpt(const std::optional<QString>& v) {
    return v ? DbValue(*v) : DbValue();
}
inline DbValue dbOpt(const std::optional<qint64>& v) {
    return v ? DbValue(*v) : DbValue();
}
inline DbValue dbOpt(const std::optional<double>& v) {
    return v ? DbValue(*v) : DbValue();
}

} // namespace tavrin
