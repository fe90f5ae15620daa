#include "common/json.h"

#include "common/errors.h"

namespace tavrin {

namespace {

// Re-encodes possibly malformed UTF-8 so that every malformed sequence becomes U+FFFD.
std::string sanitizedUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toStdString();
}

} // namespace

Json parseJson(const QByteArray& utf8) {
    try {
        return Json::parse(sanitizedUtf8(utf8));
    } catch (const Json::exception& e) {
        // parse_error, and out_of_range for numbers such as 1e999 that no double holds.
        throw FormatError(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QString dumpJson(const Json& value, int indent) {
    return QString::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpJsonUtf8(const Json& value, int indent) {
    return QByteArray::fromStdString(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

Json jsonOrNull(const std::optional<QString>& s) {
    return s ? Json(s->toStdString()) : Json(nullptr);
}

std::optional<QString> jsonTextOrNone(const Json& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return fromStd(it->get<std::string>());
}

} // namespace tavrin
