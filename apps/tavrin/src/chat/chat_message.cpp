/*
 * Builds conversation messages and turns them to and from their stored JSON form. The factories
 * set the kind and only the fields that kind uses; toJson writes those fields. fromJson reads them
 * back, returning none for an unknown kind and throwing on a field of the wrong kind. A query
 * result is written through storedResultJson, which falls back to writing row by row when the
 * whole result cannot be written.
 */
#include "tavrin/chat/chat_message.h"

#include "common/errors.h"
#include "ledger_core/models/money.h"

namespace tavrin {

namespace {

const QString kAnyTableCurrency = QStringLiteral("CNY");
constexpr char kRowsKey[] = "rows";
constexpr char kCompareRowsKey[] = "compare_rows";
constexpr char kRowValueKey[] = "value";
constexpr char kRowCurrencyKey[] = "currency";

// A row's stored form; without "value" when its currency has no place in the table (the decimal text cannot be
// made). The other keys keep their places.
Json rowJson(const QueryRow& row) {
    try {
        return row.toJson();
    } catch (const ArgumentError&) {
        // A copy in a formattable currency yields all the other keys in their places; the value it
        // made is then erased and the row's own currency written back.
        QueryRow stand = row;
        stand.currency = kAnyTableCurrency;
        Json out = stand.toJson();
        out.erase(kRowValueKey);
        out[kRowCurrencyKey] = toStd(row.currency);
        return out;
    }
}

Json rowsJson(const QList<QueryRow>& rows) {
    Json out = Json::array();
    for (const QueryRow& row : rows) {
        out.push_back(rowJson(row));
    }
    return out;
}

QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        // Absent and non-string both throw, so a draft without a group or a user message without
        // text is dropped by the history's decode.
        throw TypeError(QString::fromLatin1(key) + QStringLiteral(" must be a string"));
    }
    return fromStd(it->get<std::string>());
}

QString optionalText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw TypeError(QString::fromLatin1(key) + QStringLiteral(" must be a string"));
    }
    return fromStd(it->get<std::string>());
}

} // namespace

Json storedResultJson(const QueryResult& result) {
    try {
        return result.toJson();
    } catch (const ArgumentError&) {
        // Written again around the rows, which then go one by one.
        QueryResult bare = result;
        bare.rows.clear();
        // compareRows is cleared only when present, so an absent comparison stays absent instead
        // of becoming an empty list.
        if (bare.compareRows) {
            bare.compareRows->clear();
        }
        Json out = bare.toJson();
        out[kRowsKey] = rowsJson(result.rows);
        if (result.compareRows) {
            out[kCompareRowsKey] = rowsJson(*result.compareRows);
        }
        return out;
    }
}

ChatMessage ChatMessage::user(QString text) {
    ChatMessage m;
    m.m_kind = ChatMessageKind::user;
    m.m_text = std::move(text);
    return m;
}

ChatMessage ChatMessage::text(QString text) {
    ChatMessage m;
    m.m_kind = ChatMessageKind::text;
    m.m_text = std::move(text);
    return m;
}

ChatMessage ChatMessage::draft(QString groupId, QString meta) {
    ChatMessage m;
    m.m_kind = ChatMessageKind::draft;
    m.m_group = std::move(groupId);
    m.m_meta = std::move(meta);
    return m;
}

ChatMessage ChatMessage::query(QueryResult result, QString meta) {
    ChatMessage m;
    m.m_kind = ChatMessageKind::query;
    // The result is held through a shared pointer to const, so copies of the message share one
    // result; it is set only here, which is why toJson's query case can dereference it.
    m.m_result = std::make_shared<const QueryResult>(std::move(result));
    m.m_meta = std::move(meta);
    return m;
}

Json ChatMessage::toJson() const {
    Json out = Json::object();
    switch (m_kind) {
    case ChatMessageKind::user:
        out[ChatJson::kindKey] = toStd(ChatJson::user);
        out[ChatJson::textKey] = toStd(m_text);
        break;
    case ChatMessageKind::text:
        out[ChatJson::kindKey] = toStd(ChatJson::text);
        out[ChatJson::textKey] = toStd(m_text);
        break;
    case ChatMessageKind::draft:
        out[ChatJson::kindKey] = toStd(ChatJson::draft);
        out[ChatJson::groupKey] = toStd(m_group);
        out[ChatJson::metaKey] = toStd(m_meta);
        break;
    case ChatMessageKind::query:
        out[ChatJson::kindKey] = toStd(ChatJson::query);
        out[ChatJson::resultKey] = storedResultJson(*m_result);
        out[ChatJson::metaKey] = toStd(m_meta);
        break;
    }
    return out;
}

std::optional<ChatMessage> ChatMessage::fromJson(const Json& json) {
    if (!json.is_object()) {
        // A non-object throws, yet a missing or non-text kind gives none, so the history drops
        // such an element quietly rather than with a warning.
        throw TypeError(QStringLiteral("message must be an object"));
    }
    const auto kindIt = json.find(ChatJson::kindKey);
    if (kindIt == json.end() || !kindIt->is_string()) {
        return std::nullopt;
    }
    const QString kind = fromStd(kindIt->get<std::string>());
    if (kind == ChatJson::user) {
        return user(requiredText(json, ChatJson::textKey));
    }
    if (kind == ChatJson::text) {
        return text(requiredText(json, ChatJson::textKey));
    }
    if (kind == ChatJson::draft) {
        QString group = requiredText(json, ChatJson::groupKey);
        return draft(std::move(group), optionalText(json, ChatJson::metaKey));
    }
    if (kind == ChatJson::query) {
        const auto it = json.find(ChatJson::resultKey);
        if (it == json.end() || !it->is_object()) {
            throw TypeError(QStringLiteral("result must be an object"));
        }
        // QueryResult::fromJson throws on a result that does not read; the exception passes on to
        // the caller.
        QueryResult result = QueryResult::fromJson(*it);
        return query(std::move(result), optionalText(json, ChatJson::metaKey));
    }
    return std::nullopt;
}

bool ChatMessage::operator==(const ChatMessage& other) const {
    if (m_kind != other.m_kind || m_text != other.m_text || m_group != other.m_group || m_meta != other.m_meta) {
        return false;
    }
    // Results compare by value when both are present; when only one is present, the messages
    // differ.
    if (m_result && other.m_result) {
        return *m_result == *other.m_result;
    }
    return !m_result && !other.m_result;
}

} // namespace tavrin
