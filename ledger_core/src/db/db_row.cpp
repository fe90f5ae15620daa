/*
 * Reads typed values from a DbRow by column name. Every accessor first looks up the cell, so a
 * missing column is a TypeError even for the optional readers. It then compares the variant's type
 * id exactly. The optional readers return nullopt only for a null variant and otherwise repeat the
 * lookup through the plain reader.
 */
#include "ledger_core/db/db_row.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const DbValue& cell(const DbRow& row, const QString& column) {
    const auto it = row.constFind(column);
    if (it == row.constEnd()) {
        throw TypeError(u"missing column: "_s + column);
    }
    return *it;
}

[[noreturn]] void wrongType(const QString& column, const char* expected) {
    throw TypeError(u"column "_s + column + u" is not "_s + QLatin1String(expected));
}

// Type ids are compared exactly, with no conversion: a QString "5" is not an integer, and neither
// is a double 1.0.
bool isInt(const DbValue& v) {
    return v.typeId() == QMetaType::LongLong;
}
bool isReal(const DbValue& v) {
    return v.typeId() == QMetaType::Double;
}
bool isText(const DbValue& v) {
    return v.typeId() == QMetaType::QString;
}

} // namespace

qint64 rowInt(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (!isInt(v)) {
        wrongType(column, "an integer");
    }
    return v.toLongLong();
}

std::optional<qint64> rowOptInt(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (v.isNull()) {
        return std::nullopt;
    }
    return rowInt(row, column);
}

double rowReal(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (isReal(v)) {
        return v.toDouble();
    }
    if (isInt(v)) {
        return static_cast<double>(v.toLongLong());
    }
    wrongType(column, "a number");
}

std::optional<double> rowOptReal(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (v.isNull()) {
        return std::nullopt;
    }
    return rowReal(row, column);
}

QString rowText(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (!isText(v)) {
        wrongType(column, "a text");
    }
    return v.toString();
}

std::optional<QString> rowOptText(const DbRow& row, const QString& column) {
    const DbValue& v = cell(row, column);
    if (v.isNull()) {
        return std::nullopt;
    }
    return rowText(row, column);
}

bool rowBool(const DbRow& row, const QString& column) {
    // This goes through rowInt, so a null or a text "1" throws rather than reading as false, and
    // an integer 2 reads as false.
    return rowInt(row, column) == 1;
}

} // namespace tavrin
