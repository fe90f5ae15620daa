#pragma once

#include "common/json.h"
#include "query_dsl/query_result.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavrin {

// The four kinds of message in the conversation.
enum class ChatMessageKind {
    user,  // what the user sent: a bubble on the right
    text,  // an assistant reply or a notice: plain text on the left
    draft, // a proposed draft group, by its group id, with the meta line under its card
    query, // a ledger question's answer, kept whole, with the meta line under its card
};

// Texts of the stored form of a message.
namespace ChatJson {
inline constexpr char kindKey[] = "t";
inline constexpr char textKey[] = "text";
inline constexpr char groupKey[] = "group";
inline constexpr char metaKey[] = "meta";
inline constexpr char resultKey[] = "result";
inline const QString user = QStringLiteral("user");
inline const QString text = QStringLiteral("text");
inline const QString draft = QStringLiteral("draft");
inline const QString query = QStringLiteral("query");
} // namespace ChatJson

// One message of the conversation. Immutable once made; cheap to copy (a query result is shared).
class ChatMessage {
public:
    static ChatMessage user(QString text);
    static ChatMessage text(QString text);
    static ChatMessage draft(QString groupId, QString meta);
    static ChatMessage query(QueryResult result, QString meta);

    ChatMessageKind kind() const noexcept { return m_kind; }
    // The text of a user or text message; empty for the others.
    const QString& body() const noexcept { return m_text; }
    // The draft group id of a draft message; empty for the others.
    const QString& groupId() const noexcept { return m_group; }
    // The meta line of a draft or query message; empty for the others.
    const QString& meta() const noexcept { return m_meta; }
    // The answer of a query message; null for the others.
    const std::shared_ptr<const QueryResult>& result() const noexcept { return m_result; }

    // {"t": "user", "text"}, {"t": "text", "text"}, {"t": "draft", "group", "meta"} or
    // {"t": "query", "result", "meta"}. A result row whose currency is outside the table is written without its
    // decimal "value" (which could not be made), so one odd row never stops the history from being saved.
    Json toJson() const;

    // Reads any kind back; none when "t" is not one of the four kinds (or not a text). A field of the wrong kind
    // ("text" or "meta" not a text, "result" not an object) or a result that does not read throws. An absent or
    // null "meta" is the empty text.
    static std::optional<ChatMessage> fromJson(const Json& json);

    bool operator==(const ChatMessage& other) const;

private:
    ChatMessageKind m_kind = ChatMessageKind::text;
    QString m_text;
    QString m_group;
    QString m_meta;
    std::shared_ptr<const QueryResult> m_result;
};

// The stored result form of a query answer: QueryResult::toJson, except that rows whose currency is outside the
// table go without their decimal "value".
Json storedResultJson(const QueryResult& result);

} // namespace tavrin
