#include "common/json.h"

#include "common/errors.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tavrin {

namespace {

// Re-encodes possibly malformed UTF-8 so that every malformed sequence becomes U+FFFD.
std::string sanitizedUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toStdString();
}

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF): the texts that a
// dump writes as they stand, where it replaces anything else. With plainOnly, also refuses what a dump escapes:
// control characters, the quote and the backslash.
bool isWellFormedUtf8(std::string_view text, bool plainOnly = false) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (plainOnly && (c < 0x20 || c == '"' || c == '\\')) {
                return false;
            }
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

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Room for a typical record's text, so that a dump seldom grows its buffer.
constexpr qsizetype kDumpReserve = 512;

std::string libraryDump(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Writes a value as the library's compact dump with replaced malformed UTF-8 does, byte for byte, straight into
// the output: texts with nothing to escape or repair are copied as they stand, numbers written without a stream.
// What is rare (a text to escape or repair, binary data) is written by the library itself.
class CompactWriter {
public:
    explicit CompactWriter(QByteArray& out) : m_out(out) {}

    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::object: {
            const auto& entries = value.get_ref<const Json::object_t&>();
            m_out.append('{');
            bool first = true;
            for (const auto& [key, entry] : entries) {
                if (!first) {
                    m_out.append(',');
                }
                first = false;
                text(key);
                m_out.append(':');
                write(entry);
            }
            m_out.append('}');
            return;
        }
        case Json::value_t::array: {
            m_out.append('[');
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) {
                    m_out.append(',');
                }
                first = false;
                write(element);
            }
            m_out.append(']');
            return;
        }
        case Json::value_t::string:
            text(value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            m_out.append(value.get<bool>() ? "true" : "false");
            return;
        case Json::value_t::null:
            m_out.append("null");
            return;
        case Json::value_t::number_integer:
            integer(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            integer(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            real(value.get<double>());
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            byLibrary(value);
            return;
        }
    }

private:
    void text(const std::string& s) {
        if (!isWellFormedUtf8(s, true)) {
            byLibrary(Json(s));
            return;
        }
        m_out.append('"');
        m_out.append(s.data(), static_cast<qsizetype>(s.size()));
        m_out.append('"');
    }

    template <typename Integer> void integer(Integer n) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
        m_out.append(digits.data(), static_cast<qsizetype>(end - digits.data()));
    }

    void real(double x) {
        if (!std::isfinite(x)) {
            m_out.append("null");
            return;
        }
        // The library's own shortest digits that read back as the same real, with its ".0" and exponent forms.
        std::array<char, 64> digits{};
        char* const end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), x);
        m_out.append(digits.data(), static_cast<qsizetype>(end - digits.data()));
    }

    void byLibrary(const Json& value) { m_out.append(QByteArray::fromStdString(libraryDump(value, -1))); }

    QByteArray& m_out;
};

Json parseText(const QByteArray& utf8) {
    // Well-formed text reads as it stands; anything else is repaired first. A leading byte order mark goes the long
    // way too, as the repair may treat it apart from the parser.
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (!text.starts_with(kUtf8Bom) && isWellFormedUtf8(text)) {
        return Json::parse(text.begin(), text.end());
    }
    return Json::parse(sanitizedUtf8(utf8));
}

template <typename DumpedText> Json reparsed(const Json& value, DumpedText dumpedUtf8) {
    Json copy = value;
    if (takeReparsedForm(copy)) {
        return copy;
    }
    return parseJson(dumpedUtf8());
}

} // namespace

Json parseJson(const QByteArray& utf8) {
    try {
        return parseText(utf8);
    } catch (const Json::exception& e) {
        // parse_error, and out_of_range for numbers such as 1e999 that no double holds.
        throw FormatError(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json parseJson(const QString& text) {
    return parseJson(text.toUtf8());
}

QString dumpJson(const Json& value, int indent) {
    if (indent >= 0) {
        return QString::fromStdString(libraryDump(value, indent));
    }
    return QString::fromUtf8(dumpJsonUtf8(value));
}

QByteArray dumpJsonUtf8(const Json& value, int indent) {
    if (indent >= 0) {
        return QByteArray::fromStdString(libraryDump(value, indent));
    }
    QByteArray out;
    out.reserve(kDumpReserve);
    CompactWriter(out).write(value);
    return out;
}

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
