/*
 * Checks and reads the sync server's JSON answers. decodeJsonObject turns a raw body into an
 * object, with a FormatError for bytes that are not UTF-8 or not JSON and a TypeError for any
 * other top-level value. The answer readers and readPulledChange then take typed values out of
 * that object through find, wholeNumber and the required helpers. Each bad key is reported through
 * wrongKey as a TypeError whose message is a prefix, the key's name and the problem.
 */
#include "sync_client/sync_wire.h"

#include "common/errors.h"
#include "common/numbers.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A null pointer stands for a missing key, so callers can test for an absent key and a wrongly
// typed one in the same condition.
const Json* find(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Accepts three kinds of JSON number. An unsigned value above qint64's maximum is refused rather
// than wrapped to a negative. A real counts only when it passes fitsInt64 and has no fraction, so
// 42.0 gives 42 while 42.5 gives none.
std::optional<qint64> wholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (v.is_number_integer()) {
        return v.get<qint64>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!fitsInt64(d) || std::trunc(d) != d) {
            return std::nullopt;
        }
        return truncateToInt64(d);
    }
    return std::nullopt;
}

// Marked noreturn, so callers can use the value after the check without supplying a fallback.
[[noreturn]] void wrongKey(const QString& prefix, const char* key, const QString& problem) {
    throw TypeError(prefix + QLatin1String(key) + problem);
}

qint64 requiredWholeNumber(const Json& object, const char* key, const QString& prefix) {
    const Json* v = find(object, key);
    const std::optional<qint64> n = v ? wholeNumber(*v) : std::nullopt;
    if (!n) {
        wrongKey(prefix, key, SyncWireText::notWholeNumber);
    }
    return *n;
}

// allowEmpty separates keys where empty text is a valid value from keys where it is an error; a
// missing key and a non-string value both give notText.
QString requiredText(const Json& object, const char* key, const QString& prefix, bool allowEmpty) {
    const Json* v = find(object, key);
    if (!v || !v->is_string()) {
        wrongKey(prefix, key, SyncWireText::notText);
    }
    QString text = fromStd(v->get<std::string>());
    if (!allowEmpty && text.isEmpty()) {
        wrongKey(prefix, key, SyncWireText::emptyText);
    }
    return text;
}

} // namespace

Json decodeJsonObject(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(body);
    // The decoder reports invalid sequences through hasError instead of throwing, so this check
    // has to come after the decoding.
    if (decoder.hasError()) {
        throw FormatError(SyncWireText::notUtf8);
    }
    Json value;
    try {
        value = Json::parse(text.toStdString());
    } catch (const Json::exception& e) {
        throw FormatError(SyncWireText::notJson + QString::fromUtf8(e.what()));
    }
    if (!value.is_object()) {
        throw TypeError(SyncWireText::notObject);
    }
    return value;
}

qint64 answerWholeNumber(const Json& object, const char* key) {
    return requiredWholeNumber(object, key, SyncWireText::keyPrefix);
}

bool answerBoolean(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v || !v->is_boolean()) {
        wrongKey(SyncWireText::keyPrefix, key, SyncWireText::notBoolean);
    }
    return v->get<bool>();
}

const Json& answerList(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v || !v->is_array()) {
        wrongKey(SyncWireText::keyPrefix, key, SyncWireText::notList);
    }
    return *v;
}

// Unlike readPulledChange, this never throws: a change that is not an object, or whose seq is
// missing or unreadable, gives none.
std::optional<qint64> pulledSeq(const Json& change) {
    if (!change.is_object()) {
        return std::nullopt;
    }
    const Json* v = find(change, "seq");
    return v ? wholeNumber(*v) : std::nullopt;
}

RemoteChange readPulledChange(const Json& change) {
    if (!change.is_object()) {
        throw TypeError(SyncWireText::changeNotObject);
    }
    const QString& prefix = SyncWireText::changeKeyPrefix;
    // seq is validated here but not stored in the RemoteChange; the result is discarded.
    requiredWholeNumber(change, "seq", prefix);
    RemoteChange c;
    c.entity = requiredText(change, "entity", prefix, true);
    c.entityId = requiredText(change, "entity_id", prefix, false);
    c.at = requiredWholeNumber(change, "at", prefix);
    c.deviceId = requiredText(change, "device_id", prefix, false);
    const Json* deleted = find(change, "deleted");
    // Any value of deleted other than the boolean true, including a missing key or the string
    // "true", reads as false rather than failing.
    c.deleted = deleted && deleted->is_boolean() && deleted->get<bool>();
    // An absent or null payload leaves c.payload as the default-constructed RemoteChange holds it.
    if (const Json* payload = find(change, "payload"); payload && !payload->is_null()) {
        if (!payload->is_object()) {
            wrongKey(prefix, "payload", SyncWireText::notObjectOrNull);
        }
        c.payload = *payload;
    }
    return c;
}

} // namespace tavrin
