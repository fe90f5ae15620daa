/*
 * Keeps the conversation as one JSON array text under a key in an INI preferences file. save
 * encodes the newest messages and writes them; load reads the text back and decodes it element by
 * element, so damage in one message drops only that message. Both catch every exception and fall
 * back to no messages or false.
 */
#include "tavrin/chat/chat_history.h"

#include "common/errors.h"
#include "tavrin/settings_store.h"

#include <QSettings>

namespace tavrin {

ChatHistory::ChatHistory(QString preferencesPath) : m_path(std::move(preferencesPath)) {}

QString ChatHistory::encode(const QList<ChatMessage>& messages) {
    // Keeps the newest kStoredLimit: with 250 messages, first is 50 and elements 50 to 249 are
    // written.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - kStoredLimit);
    Json array = Json::array();
    for (qsizetype i = first; i < messages.size(); ++i) {
        array.push_back(messages[i].toJson());
    }
    return dumpJson(array);
}

QList<ChatMessage> ChatHistory::decode(const QString& text) {
    const Json array = parseJson(text);
    if (!array.is_array()) {
        throw TypeError(QStringLiteral("chat history must be a list"));
    }
    QList<ChatMessage> messages;
    messages.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& element : array) {
        // fromJson gives none for an unknown kind, which is then dropped without a warning.
        try {
            if (std::optional<ChatMessage> message = ChatMessage::fromJson(element)) {
                messages.append(std::move(*message));
            }
        } catch (const std::exception& e) {
            // One unreadable message must not cost the user the rest of the conversation.
            qWarning("chat history: dropped a stored message: %s", e.what());
        }
    }
    return messages;
}

QList<ChatMessage> ChatHistory::load() const {
    try {
        const QSettings prefs(m_path, QSettings::IniFormat);
        if (prefs.status() != QSettings::NoError) {
            return {};
        }
        const QString text = prefs.value(PrefKey::chatHistory).toString();
        // An absent key reads as empty text and gives no messages without any parsing.
        if (text.isEmpty()) {
            return {};
        }
        return decode(text);
    } catch (const std::exception& e) {
        qWarning("chat history: not read: %s", e.what());
        return {};
    }
}

bool ChatHistory::save(const QList<ChatMessage>& messages) const {
    try {
        // Encoding happens before the file is opened, so a throw here leaves the stored history
        // untouched.
        const QString text = encode(messages);
        QSettings prefs(m_path, QSettings::IniFormat);
        if (prefs.status() != QSettings::NoError || !prefs.isWritable()) {
            return false;
        }
        prefs.setValue(PrefKey::chatHistory, text);
        prefs.sync();
        // sync writes to disk; the status after it tells whether that write succeeded.
        return prefs.status() == QSettings::NoError;
    } catch (const std::exception& e) {
        qWarning("chat history: not saved: %s", e.what());
        return false;
    }
}

} // namespace tavrin
