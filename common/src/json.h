#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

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

// An empty JSON map with room for entries, to be filled by appendEntry.
inline Json jsonObject(std::size_t entries) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(entries);
    return object;
}

// Appends an entry to a map being built with fixed keys, each of them new: the map's own operator[] searches every
// key before it and builds the key twice, which is most of the cost of writing a record out. The key must not be
// in the map yet (asserted in debug builds); a repeated key would give a map with the key twice.
template <typename Key, typename Value> void appendEntry(Json& object, Key&& key, Value&& value) {
    Q_ASSERT(object.is_object() && object.find(key) == object.end());
    object.get_ref<Json::object_t&>().emplace_back(std::forward<Key>(key), std::forward<Value>(value));
}

// The value as it reads back after dumpJson and parseJson: a non-negative integer becomes unsigned and a real that
// is not finite becomes null; everything else stays as it is. A value whose texts or keys are not all valid UTF-8
// (or that holds binary data) takes the real round trip through its dumped text.
Json reparsedJson(const Json& value);
// The same for a value whose dumped text is at hand already.
Json reparsedJson(const Json& value, const QByteArray& dumpedUtf8);

// Conversions between QString and the UTF-8 std::string that Json holds.
std::string toStd(const QString& s);
inline QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// JSON value of an optional text: null when absent.
Json jsonOrNull(const std::optional<QString>& s);

// The text of an object's entry; none when the value is no object, or the entry is absent or no text.
std::optional<QString> jsonTextOrNone(const Json& object, const char* key);

} // namespace tavrin
