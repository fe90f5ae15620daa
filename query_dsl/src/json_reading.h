#pragma once

#include "common/errors.h"
#include "common/json.h"
#include "query_dsl/query_json_texts.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

// Small readers (and one writer) shared by the query language's JSON functions. Each failure names the key it was
// reading.
namespace tavrin::query_json::detail {

inline std::string stdKey(QLatin1StringView key) {
    return std::string(key.data(), static_cast<size_t>(key.size()));
}

// The value under key, or nullptr when the key is absent or holds null. obj must be an object.
const Json* field(const Json& obj, QLatin1StringView key);

// obj itself when it is an object; TypeError "<what> must be an object" otherwise.
const Json& requireObject(const Json& value, QLatin1StringView what);

// A text; TypeError "<key> must be a string" otherwise.
QString requireText(const Json& value, QLatin1StringView key);

// A JSON number truncated towards zero. TypeError "<key> must be a number" for anything else (booleans
// included); FormatError "<key> is out of range" when it does not fit 64 bits.
qint64 requireTruncatedInt(const Json& value, QLatin1StringView key);

// Null (nullptr) gives an empty list, a list of texts that list, anything else the FormatError
// "<key> must be a list of strings".
QStringList strList(const Json* value, QLatin1StringView key);

// The texts as a JSON array.
Json textList(const QStringList& list);

// Null gives the default; a value that is not a text the FormatError "<key> must be a string"; otherwise the first
// value in list order whose name is the text, or the FormatError "<key>: unknown value <text>".
template <typename E>
E enumValue(const QList<E>& values, QString (*name)(E), const Json* value, QLatin1StringView key, E fallback) {
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_string()) {
        throw FormatError(key + kMustBeString);
    }
    const QString text = fromStd(value->get_ref<const std::string&>());
    for (E v : values) {
        if (name(v) == text) {
            return v;
        }
    }
    throw FormatError(key + kUnknownValue + text);
}

} // namespace tavrin::query_json::detail
