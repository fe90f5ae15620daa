/*
 * Reads notification templates from JSON, checks each field's type and writes them back out.
 * Patterns are compiled when a template is built, so a bad pattern throws FormatError, while a
 * missing or wrongly typed field throws TypeError. fromJson checks the fields and fills in
 * defaults, then hands them to the constructor, which compiles the patterns and drops repeated
 * packages. toJson writes the pattern sources, not the compiled objects. The readUserTemplates
 * overloads read whole lists and leave out any entry that throws.
 */
#include "notification_templates/notification_template.h"

#include "common/errors.h"
#include "common/regex.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The error names the pattern, Qt's error text and the offset where parsing failed, so a broken
// template can be found from the message alone.
QRegularExpression compilePattern(const QString& source) {
    QRegularExpression re = ecmaRegex(source);
    if (!re.isValid()) {
        throw FormatError(u"invalid regular expression /"_s + source + u"/: "_s + re.errorString() + u" at offset "_s +
                          QString::number(re.patternErrorOffset()));
    }
    return re;
}

QString keyName(const char* key) {
    return QString::fromLatin1(key);
}

// Being noreturn, it lets the readers below skip a return after a failed check.
[[noreturn]] void mistyped(const char* key, const QString& expected) {
    throw TypeError(u"notification template: \""_s + keyName(key) + u"\" must be "_s + expected);
}

// A missing key and a key of another type, such as "text_re": 5, both throw the same "must be a
// text" error.
QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        mistyped(key, u"a text"_s);
    }
    return fromStd(it->get<std::string>());
}

// A missing key and an explicit null both give nullopt, but any other non-text value throws.
std::optional<QString> optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        mistyped(key, u"a text or null"_s);
    }
    return fromStd(it->get<std::string>());
}

} // namespace

NotificationTemplate::NotificationTemplate(QString id, QStringList packages, std::optional<QString> titleRe,
                                           QString textRe, std::optional<QString> direction,
                                           std::optional<QString> accountHint, double confidence)
    : m_id(std::move(id)), m_titleReSource(std::move(titleRe)), m_textReSource(std::move(textRe)),
      m_textRe(compilePattern(m_textReSource)), m_direction(std::move(direction)),
      m_accountHint(std::move(accountHint)), m_confidence(confidence) {
    // The title pattern is compiled only when a source was given, so an absent title_re leaves
    // m_titleRe as it was default-built.
    if (m_titleReSource) {
        m_titleRe = compilePattern(*m_titleReSource);
    }
    // Keeps the first copy of each package in its original order, so ["a","b","a"] becomes
    // ["a","b"].
    for (QString& p : packages) {
        if (!m_packages.contains(p)) {
            m_packages.append(std::move(p));
        }
    }
}

NotificationTemplate NotificationTemplate::fromJson(const Json& json) {
    if (!json.is_object()) {
        throw TypeError(u"notification template: expected a JSON object"_s);
    }
    const QString id = requiredText(json, "id");
    QStringList packages;
    // An absent or null "packages" key gives an empty list, while a non-list or any non-text
    // element throws.
    if (const auto it = json.find("packages"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) {
            mistyped("packages", u"a list of texts"_s);
        }
        for (const Json& p : *it) {
            if (!p.is_string()) {
                mistyped("packages", u"a list of texts"_s);
            }
            packages.append(fromStd(p.get<std::string>()));
        }
    }
    std::optional<QString> titleRe = optionalText(json, "title_re");
    const QString textRe = requiredText(json, "text_re");
    std::optional<QString> direction = optionalText(json, "direction");
    std::optional<QString> accountHint = optionalText(json, "account_hint");
    double confidence = kDefaultTemplateConfidence;
    // is_number also accepts integers, so a confidence of 1 reads as 1.0, and a missing or null
    // value keeps kDefaultTemplateConfidence.
    if (const auto it = json.find("confidence"); it != json.end() && !it->is_null()) {
        if (!it->is_number()) {
            mistyped("confidence", u"a number"_s);
        }
        confidence = it->get<double>();
    }
    return NotificationTemplate(id, std::move(packages), std::move(titleRe), textRe, std::move(direction),
                                std::move(accountHint), confidence);
}

// Every key is always written, with null for absent optional values. Packages come out already
// de-duplicated.
Json NotificationTemplate::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(m_id);
    Json packages = Json::array();
    for (const QString& p : m_packages) {
        packages.push_back(toStd(p));
    }
    j["packages"] = std::move(packages);
    j["title_re"] = jsonOrNull(m_titleReSource);
    j["text_re"] = toStd(m_textReSource);
    j["direction"] = jsonOrNull(m_direction);
    j["account_hint"] = jsonOrNull(m_accountHint);
    j["confidence"] = m_confidence;
    return j;
}

QList<NotificationTemplate> readUserTemplates(const Json& list) {
    QList<NotificationTemplate> out;
    // Input that is not an array, such as null or an object, gives an empty list instead of an
    // error.
    if (!list.is_array()) {
        return out;
    }
    // The templates that read keep their order from the input.
    for (const Json& map : list) {
        try {
            out.append(NotificationTemplate::fromJson(map));
        } catch (const std::exception&) {
            // A template that does not read is left out; the others still work.
        }
    }
    return out;
}

// Uses the same skip-on-throw rule as the overload above, for a list that is already split into
// maps.
QList<NotificationTemplate> readUserTemplates(const QList<Json>& maps) {
    QList<NotificationTemplate> out;
    for (const Json& map : maps) {
        try {
            out.append(NotificationTemplate::fromJson(map));
        } catch (const std::exception&) {
        }
    }
    return out;
}

} // namespace tavrin
