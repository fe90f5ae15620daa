/*
 * Turns parts of a parsed query map into Qt values, raising TypeError or FormatError whose text
 * starts with the key being read; textList goes the other way. The query readers call these key by
 * key, so the first bad value ends their read.
 */
#include "query_dsl/json_reading.h"

#include "common/numbers.h"
#include "query_dsl/query_json_texts.h"

#include <limits>

namespace tavrin::query_json::detail {

// An explicit null counts exactly like an absent key, so callers fall back to their defaults for
// both.
const Json* field(const Json& obj, QLatin1StringView key) {
    const auto it = obj.find(stdKey(key));
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const Json& requireObject(const Json& value, QLatin1StringView what) {
    if (!value.is_object()) {
        throw TypeError(what + kMustBeObject);
    }
    return value;
}

QString requireText(const Json& value, QLatin1StringView key) {
    if (!value.is_string()) {
        throw TypeError(key + kMustBeString);
    }
    return fromStd(value.get_ref<const std::string&>());
}

qint64 requireTruncatedInt(const Json& value, QLatin1StringView key) {
    // Unsigned values are split off first because the JSON library also reports them as integers;
    // only those above the signed maximum fail, such as 9223372036854775808.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<qint64>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
            throw FormatError(key + kOutOfRange);
        }
        return static_cast<qint64>(u);
    }
    // Floats go through truncateToInt64, so 2.9 gives 2 and -2.9 gives -2; when it yields no value
    // the read fails as out of range.
    if (value.is_number_float()) {
        const std::optional<qint64> n = truncateToInt64(value.get<double>());
        if (!n) {
            throw FormatError(key + kOutOfRange);
        }
        return *n;
    }
    throw TypeError(key + kMustBeNumber);
}

QStringList strList(const Json* value, QLatin1StringView key) {
    if (value == nullptr) {
        return {};
    }
    if (!value->is_array()) {
        throw FormatError(key + kMustBeListOfStrings);
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(value->size()));
    // One element that is not text fails the whole list; no partial list is returned.
    for (const Json& element : *value) {
        if (!element.is_string()) {
            throw FormatError(key + kMustBeListOfStrings);
        }
        out.append(fromStd(element.get_ref<const std::string&>()));
    }
    return out;
}

Json textList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) {
        out.push_back(toStd(s));
    }
    return out;
}

} // namespace tavrin::query_json::detail
