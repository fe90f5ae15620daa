/*
 * Reads and writes persona packs as JSON and looks up their reply templates. fromJson checks each
 * key through requiredText, textOr and readAccent, which throw TypeError through mistyped on a
 * wrongly typed value. A returned pack therefore has text for every template it carries. toJson
 * writes the accent as hex text through accentText, which parseHex reads back for accents of up to
 * fifteen hex digits. templateFor matches an event's name against the stored template keys.
 */
#include "persona/persona_pack.h"

#include "common/errors.h"
#include "common/numbers.h"

#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

[[noreturn]] void mistyped(const char* key, const QString& expected) {
    // The message names the key and the expected type, e.g. persona pack: "accent" must be a text
    // or a number.
    throw TypeError(u"persona pack: \""_s + QString::fromLatin1(key) + u"\" must be "_s + expected);
}

QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        mistyped(key, u"a text"_s);
    }
    return fromStd(it->get<std::string>());
}

QString textOr(const Json& json, const char* key, const QString& fallback) {
    const auto it = json.find(key);
    // Only an absent or null value takes the fallback; an empty string is kept as empty text.
    if (it == json.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_string()) {
        mistyped(key, u"a text or null"_s);
    }
    return fromStd(it->get<std::string>());
}

// The value of a hexadecimal digit, -1 for any other character.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// Hexadecimal text with an optional sign, at most 15 digits so that it always fits; none otherwise.
std::optional<qint64> parseHex(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    // Fifteen hex digits reach at most 2^60 - 1, so the loop below cannot overflow qint64; a lone
    // sign or empty text is rejected.
    if (text.isEmpty() || text.size() > 15) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        value = value * 16 + d;
    }
    // E.g. "-1A" accumulates 1 then 26, giving -26.
    return negative ? -value : value;
}

qint64 readAccent(const Json& json) {
    const auto it = json.find("accent");
    if (it == json.end() || it->is_null()) {
        return kDefaultPersonaAccent;
    }
    if (it->is_string()) {
        QString text = fromStd(it->get<std::string>());
        // Only the first "#" is removed, wherever it stands: "#2F6B4F" and "2F#6B4F" both parse,
        // while "##2F6B4F" or text with spaces falls back to the default.
        if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) {
            text.remove(hash, 1);
        }
        return parseHex(text).value_or(kDefaultPersonaAccent);
    }
    // Checked before the integer branch because the JSON library reports unsigned values as
    // integers too; values above the qint64 maximum take the default instead of wrapping.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? static_cast<qint64>(u)
                                                                                   : kDefaultPersonaAccent;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        // A fraction is dropped; a value beyond 64 bits falls back to the default colour.
        return truncateToInt64(it->get<double>()).value_or(kDefaultPersonaAccent);
    }
    // Booleans, arrays and objects reach here and throw.
    mistyped("accent", u"a text or a number"_s);
}

QString accentText(qint64 accent) {
    // Negating through quint64 avoids signed overflow, so even the minimum qint64 gets its correct
    // magnitude.
    const QString digits =
        QString::number(accent < 0 ? -static_cast<quint64>(accent) : static_cast<quint64>(accent), 16);
    // Digits are lower case and padded to six: 0x2F6B4F gives "2f6b4f", and -16 gives "-000010".
    return (accent < 0 ? u"-"_s : QString()) + digits.rightJustified(6, u'0');
}

} // namespace

PersonaPack::PersonaPack(QString id, QString name, QString tagline, QString style, PersonaTemplates templates,
                         QString emoji, qint64 accent)
    : m_id(std::move(id)), m_name(std::move(name)), m_tagline(std::move(tagline)), m_style(std::move(style)),
      m_templates(std::move(templates)), m_emoji(std::move(emoji)), m_accent(accent) {}

PersonaPack PersonaPack::fromJson(const Json& json) {
    if (!json.is_object()) {
        throw TypeError(u"persona pack: expected a JSON object"_s);
    }
    QString id = requiredText(json, "id");
    QString name = requiredText(json, "name");
    QString tagline = textOr(json, "tagline", QString());
    QString style = textOr(json, "style", QString());
    PersonaTemplates templates;
    if (const auto it = json.find("templates"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) {
            mistyped("templates", u"an object of texts"_s);
        }
        // Keys are not checked against event names, so unknown keys are kept and are simply never
        // matched by templateFor.
        for (const auto& [key, value] : it->items()) {
            // Every template must be a text now, so that wording a reply can never fail later.
            if (!value.is_string()) {
                throw TypeError(u"persona pack: template \""_s + fromStd(key) + u"\" must be a text"_s);
            }
            templates.append({fromStd(key), fromStd(value.get<std::string>())});
        }
    }
    // A missing or null emoji takes the default emoji, while tagline and style default to empty
    // text.
    QString emoji = textOr(json, "emoji", kDefaultPersonaEmoji.toString());
    const qint64 accent = readAccent(json);
    return PersonaPack(std::move(id), std::move(name), std::move(tagline), std::move(style), std::move(templates),
                       std::move(emoji), accent);
}

Json PersonaPack::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(m_id);
    j["name"] = toStd(m_name);
    j["tagline"] = toStd(m_tagline);
    j["style"] = toStd(m_style);
    Json templates = Json::object();
    for (const auto& [event, text] : m_templates) {
        templates[toStd(event)] = toStd(text);
    }
    j["templates"] = std::move(templates);
    j["emoji"] = toStd(m_emoji);
    // Written as text rather than a number, in the string form readAccent accepts.
    j["accent"] = toStd(accentText(m_accent));
    return j;
}

std::optional<QString> PersonaPack::templateFor(PersonaEvent event) const {
    const QString name = personaEventName(event);
    // The first matching key wins; a pack without the event's key gives none.
    for (const auto& [key, text] : m_templates) {
        if (key == name) {
            return text;
        }
    }
    return std::nullopt;
}

} // namespace tavrin
