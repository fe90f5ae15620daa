/*
 * Reads typed values from JSON objects and from columns holding JSON text, and writes optional
 * values back as JSON. Key lookups go through entry(), which yields a shared null for an absent
 * key, so the optional readers take absent and null alike while the required ones throw a
 * TypeError through wrongKind. Column text goes through columnJson, which parses it and names the
 * column in any FormatError, and the result is then checked for the expected shape. Timestamps
 * pass through parseIsoMillis and isoUtcMillis.
 */
#include "ledger_core/models/json_fields.h"

#include "common/errors.h"
#include "ledger_core/models/occurred_at.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A single static null lets entry() return a reference for a missing key; it lives for the whole
// program, so that reference never dangles.
const Json& nullJson() {
    static const Json null;
    return null;
}

const Json& entry(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

// [[noreturn]] lets the readers carry on past the call without a return path; the message reads
// e.g. "JSON key kind is not a text".
[[noreturn]] void wrongKind(const char* key, const QString& expected) {
    throw TypeError(u"JSON key "_s + QLatin1String(key) + u" is not "_s + expected);
}

// The first element that is not a JSON string aborts the read with a TypeError prefixed by what;
// an empty list yields an empty QStringList.
QStringList textList(const Json& list, const QString& what) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& item : list) {
        if (!item.is_string()) {
            throw TypeError(what + u" holds an element that is not a text"_s);
        }
        out.append(fromStd(item.get<std::string>()));
    }
    return out;
}

Json columnJson(QByteArrayView utf8, const QString& column) {
    // Most stored tags, metadata and lists are empty: no need to run the parser for those.
    if (utf8 == "[]") {
        return Json::array();
    }
    if (utf8 == "{}") {
        return Json::object();
    }
    try {
        // fromRawData wraps the view's bytes without copying, so the caller's buffer must stay
        // alive through the parse.
        return parseJson(QByteArray::fromRawData(utf8.data(), utf8.size()));
    } catch (const FormatError& e) {
        throw FormatError(u"column "_s + column + u" is not JSON: "_s + e.message());
    }
}

} // namespace

const Json& requireJsonObject(const Json& value, const QString& what) {
    if (!value.is_object()) {
        throw TypeError(what + u" is not a JSON object"_s);
    }
    return value;
}

QString jsonText(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    if (!v.is_string()) {
        wrongKind(key, u"a text"_s);
    }
    return fromStd(v.get<std::string>());
}

std::optional<QString> jsonOptText(const Json& object, const char* key) {
    if (entry(object, key).is_null()) {
        return std::nullopt;
    }
    return jsonText(object, key);
}

qint64 jsonInt(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    // Unsigned integers are checked first: 9223372036854775808 would otherwise wrap to a negative
    // qint64, so anything above qint64's maximum is a TypeError.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            wrongKind(key, u"a 64-bit integer"_s);
        }
        return static_cast<qint64>(u);
    }
    // is_number_integer is false for reals, so 3.0 is refused even though its value is whole.
    if (!v.is_number_integer()) {
        wrongKind(key, u"an integer"_s);
    }
    return v.get<qint64>();
}

bool jsonBool(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    if (!v.is_boolean()) {
        wrongKind(key, u"a boolean"_s);
    }
    return v.get<bool>();
}

std::optional<double> jsonOptReal(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    if (v.is_null()) {
        return std::nullopt;
    }
    if (!v.is_number()) {
        wrongKind(key, u"a number"_s);
    }
    return v.get<double>();
}

// Returns a copy of the map, whereas jsonList returns a reference into object, which must then
// outlive that reference's use.
Json jsonMap(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    if (!v.is_object()) {
        wrongKind(key, u"a map"_s);
    }
    return v;
}

const Json& jsonList(const Json& object, const char* key) {
    const Json& v = entry(object, key);
    if (!v.is_array()) {
        wrongKind(key, u"a list"_s);
    }
    return v;
}

QStringList jsonTextList(const Json& object, const char* key) {
    return textList(jsonList(object, key), u"JSON key "_s + QLatin1String(key));
}

// The text's offset is dropped; only the instant survives, as UTC milliseconds.
qint64 jsonIsoMillis(const Json& object, const char* key) {
    return parseIsoMillis(jsonText(object, key));
}

std::optional<qint64> jsonOptIsoMillis(const Json& object, const char* key) {
    if (entry(object, key).is_null()) {
        return std::nullopt;
    }
    return jsonIsoMillis(object, key);
}

Json columnJsonMap(QByteArrayView utf8, const QString& column) {
    Json v = columnJson(utf8, column);
    if (!v.is_object()) {
        throw TypeError(u"column "_s + column + u" is not a JSON map"_s);
    }
    return v;
}

QStringList columnJsonTextList(QByteArrayView utf8, const QString& column) {
    const Json v = columnJson(utf8, column);
    if (!v.is_array()) {
        throw TypeError(u"column "_s + column + u" is not a JSON list"_s);
    }
    return textList(v, u"column "_s + column);
}

Json rowJsonMap(const DbRow& row, const QString& column) {
    return columnJsonMap(rowText(row, column).toUtf8(), column);
}

QStringList rowJsonTextList(const DbRow& row, const QString& column) {
    return columnJsonTextList(rowText(row, column).toUtf8(), column);
}

Json textListJson(const QStringList& texts) {
    Json list = Json::array();
    list.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& t : texts) {
        list.push_back(toStd(t));
    }
    return list;
}

Json optRealJson(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Writes UTC with "Z" and three fraction digits, e.g. 0 becomes "1970-01-01T00:00:00.000Z", which
// jsonOptIsoMillis reads back to the same value; nullopt becomes JSON null.
Json optIsoMillisJson(const std::optional<qint64>& millis) {
    return millis ? Json(toStd(isoUtcMillis(*millis))) : Json(nullptr);
}

} // namespace tavrin
