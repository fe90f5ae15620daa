#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Readers of the entries of a JSON object, for the records' fromJson. An absent key reads as null, so only the
// nullable entries may be left out. A value of the wrong kind is a TypeError naming the key.
const Json& requireJsonObject(const Json& value, const QString& what);
QString jsonText(const Json& object, const char* key);
std::optional<QString> jsonOptText(const Json& object, const char* key);
qint64 jsonInt(const Json& object, const char* key); // a JSON integer that fits a qint64; reals are refused
bool jsonBool(const Json& object, const char* key);
std::optional<double> jsonOptReal(const Json& object, const char* key); // any number or null
Json jsonMap(const Json& object, const char* key);
QStringList jsonTextList(const Json& object, const char* key);
const Json& jsonList(const Json& object, const char* key);
// ISO 8601 text with an offset or "Z", as milliseconds since the epoch (FormatError when it does not read).
qint64 jsonIsoMillis(const Json& object, const char* key);
std::optional<qint64> jsonOptIsoMillis(const Json& object, const char* key);
// A stored name through enumFromDb (ArgumentError "unknown <Enum>: <text>").
template <typename E> E jsonEnum(const Json& object, const char* key) {
    return enumFromDb<E>(jsonText(object, key));
}

// Columns holding JSON text: a FormatError naming the column when the text is not JSON, a TypeError when it is
// JSON of another shape (a list where a map is expected, a list with an element that is not a text).
Json rowJsonMap(const DbRow& row, const QString& column);
QStringList rowJsonTextList(const DbRow& row, const QString& column);
// The same for a column's UTF-8 text already read (see DbCursor::utf8).
Json columnJsonMap(QByteArrayView utf8, const QString& column);
QStringList columnJsonTextList(QByteArrayView utf8, const QString& column);

// Writers.
Json textListJson(const QStringList& texts);
Json optRealJson(const std::optional<double>& value);
Json optIsoMillisJson(const std::optional<qint64>& millis);

} // namespace tavrin
