#include "common/json.h"

#include "common/errors.h"

#include <cmath>
#include <cstdint>

namespace tavrin {

namespace {

// Re-encodes possibly malformed UTF-8 so that every malformed sequence becomes U+FFFD.
std::string sanitizedUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toStdString();
}

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF): the texts that a
// dump writes as they stand, where it replaces anything else.
bool isWellFormedUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80; // the range the first continuation byte must lie in
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (!continuation(p[i])) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// Turns a copy of a value into what its dumped text parses back to, where that can be told without the text;
// false when it cannot (a text that the dump would repair, binary data), leaving the value half done.
bool takeReparsedForm(Json& value) {
    switch (value.type()) {
    case Json::value_t::object:
        for (auto& [key, entry] : value.get_ref<Json::object_t&>()) {
            if (!isWellFormedUtf8(key) || !takeReparsedForm(entry)) {
                return false;
            }
        }
        return true;
    case Json::value_t::array:
        for (Json& element : value.get_ref<Json::array_t&>()) {
            if (!takeReparsedForm(element)) {
                return false;
            }
        }
        return true;
    case Json::value_t::string:
        return isWellFormedUtf8(value.get_ref<const std::string&>());
    case Json::value_t::number_integer: {
        // The text of a non-negative integer has no sign, and the parser reads such a number as unsigned.
        const auto n = value.get<std::int64_t>();
        if (n >= 0) {
            value = static_cast<std::uint64_t>(n);
        }
        return true;
    }
    case Json::value_t::number_float:
        // A dump writes a real that is not finite as null; a finite one in digits that read back as the same real.
        if (!std::isfinite(value.get<double>())) {
            value = nullptr;
        }
        return true;
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_unsigned:
        return true;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        return false;
    }
    return false;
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

namespace {

template <typename DumpedText> Json reparsed(const Json& value, DumpedText dumpedUtf8) {
    Json copy = value;
    if (takeReparsedForm(copy)) {
        return copy;
    }
    return parseJson(dumpedUtf8());
}

} // namespace

Json reparsedJson(const Json& value, const QByteArray& dumpedUtf8) {
    return reparsed(value, [&dumpedUtf8] { return dumpedUtf8; });
}

Json reparsedJson(const Json& value) {
    return reparsed(value, [&value] { return dumpJsonUtf8(value); });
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
