#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// Key order is part of every stored and sent document, and integers stay apart from reals.
using Json = nlohmann::ordered_json;

// Decodes bytes as UTF-8 (malformed sequences replaced by U+FFFD) and parses them.
// Throws FormatError when the text is not JSON.
Json parseJson(const QByteArray& utf8);
Json parseJson(const QString& text);

// Two-space indented text when indent is set, compact otherwise. Never throws on bad UTF-8 (replaced).
QString dumpJson(const Json& value, int indent = -1);
QByteArray dumpJsonUtf8(const Json& value, int indent = -1);

// A document dumped once, compact as dumpJson writes it, kept as UTF-8: one text written to several rows costs one
// dump and no conversion through QString. Implicit, so that a Json can stand wherever such a text is taken.
class JsonText {
public:
    JsonText(const Json& value) : m_utf8(dumpJsonUtf8(value)), m_object(value.is_object()) {}

    const QByteArray& utf8() const noexcept { return m_utf8; }
    // Whether the document was a JSON map.
    bool isObject() const noexcept { return m_object; }

private:
    QByteArray m_utf8;
    bool m_object;
};

// Conversions between QString and the UTF-8 std::string that Json holds.
inline std::string toStd(const QString& s) {
    return s.toStdString();
}
inline QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// JSON value of an optional text: null when absent.
Json jsonOrNull(const std::optional<QString>& s);

// The text of an object's entry; none when the value is no object, or the entry is absent or no text.
std::optional<QString> jsonTextOrNone(const Json& object, const char* key);

} // namespace tavrin
