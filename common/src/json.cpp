#include "common/json.h"

#include "common/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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
        if (end - p >= 8) {
            // Eight bytes at a time while they are all ASCII with nothing to escape.
            std::uint64_t w = 0;
            std::memcpy(&w, p, sizeof w);
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
            std::uint64_t refused = w & highs;
            if (plainOnly) {
                refused |=
                    ((w - ones * 0x20) & ~w & highs) | hasZeroByte(w ^ (ones * '"')) | hasZeroByte(w ^ (ones * '\\'));
            }
            if (refused == 0) {
                p += 8;
                continue;
            }
        }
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
// What is rare (a text to escape or repair, binary data) is written by the library itself. The output is filled
// through a pointer and cut to its length at the end, as appending to a QByteArray byte by byte costs a call each.
class CompactWriter {
public:
    QByteArray take(const Json& value) {
        m_out.resize(kDumpReserve);
        m_at = 0;
        write(value);
        m_out.resize(m_at);
        return std::move(m_out);
    }

private:
    void write(const Json& value) {
        switch (value.type()) {
        case Json::value_t::object: {
            put('{');
            bool first = true;
            for (const auto& [key, entry] : value.get_ref<const Json::object_t&>()) {
                if (!first) {
                    put(',');
                }
                first = false;
                text(key);
                put(':');
                write(entry);
            }
            put('}');
            return;
        }
        case Json::value_t::array: {
            put('[');
            bool first = true;
            for (const Json& element : value.get_ref<const Json::array_t&>()) {
                if (!first) {
                    put(',');
                }
                first = false;
                write(element);
            }
            put(']');
            return;
        }
        case Json::value_t::string:
            text(value.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
            return;
        case Json::value_t::null:
            put("null");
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
            put(libraryDump(value, -1));
            return;
        }
    }

    void text(const std::string& s) {
        if (!isWellFormedUtf8(s, true)) {
            put(libraryDump(Json(s), -1));
            return;
        }
        char* at = room(s.size() + 2);
        *at++ = '"';
        std::memcpy(at, s.data(), s.size());
        at[s.size()] = '"';
    }

    template <typename Integer> void integer(Integer n) {
        std::array<char, 24> digits;
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
        put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }

    void real(double x) {
        if (!std::isfinite(x)) {
            put("null");
            return;
        }
        // The library's own shortest digits that read back as the same real, with its ".0" and exponent forms.
        std::array<char, 64> digits;
        const char* const end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), x);
        put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }

    void put(char c) { *room(1) = c; }
    void put(std::string_view s) { std::memcpy(room(s.size()), s.data(), s.size()); }

    // Where the next n bytes go, the output grown to hold them.
    char* room(std::size_t n) {
        const auto needed = m_at + static_cast<qsizetype>(n);
        if (needed > m_out.size()) {
            m_out.resize(std::max(needed, 2 * m_out.size()));
        }
        char* const at = m_out.data() + m_at;
        m_at = needed;
        return at;
    }

    QByteArray m_out;
    qsizetype m_at = 0;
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
    return CompactWriter().take(value);
}

Json reparsedJson(const Json& value, const QByteArray& dumpedUtf8) {
    return reparsed(value, [&dumpedUtf8] { return dumpedUtf8; });
}

Json reparsedJson(const Json& value) {
    return reparsed(value, [&value] { return dumpJsonUtf8(value); });
}

std::string toStd(const QString& s) {
    // Most texts written into documents are ids, names and times in ASCII: those are narrowed in place, without the
    // intermediate byte array of a UTF-8 conversion.
    const QChar* const units = s.constData();
    const auto size = static_cast<std::size_t>(s.size());
    if (std::all_of(units, units + size, [](QChar u) { return u.unicode() < 0x80; })) {
        std::string ascii(size, '\0');
        std::transform(units, units + size, ascii.begin(), [](QChar u) { return static_cast<char>(u.unicode()); });
        return ascii;
    }
    return s.toStdString();
}

Json jsonOrNull(const std::optional<QString>& s) {
    return s ? Json(toStd(*s)) : Json(nullptr);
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
