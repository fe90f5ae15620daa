#pragma once

#include "tavrin/chat/chat_message.h"

#include <QList>
#include <QString>

namespace tavrin {

// The conversation's stored copy: under the preferences key chat_history_v1, the JSON array of the newest 200
// messages, oldest first. Draft groups are kept by their id (their drafts stay in the ledger); query answers are
// kept whole.
class ChatHistory {
public:
    static constexpr qsizetype kStoredLimit = 200;

    // The preferences file (INI) the history lives in, beside the settings.
    explicit ChatHistory(QString preferencesPath);

    // The stored messages, oldest first. An element that does not read (not an object, a field of the wrong
    // kind, a stored query that no longer reads) is dropped alone, and so is one of an unknown kind; the rest
    // load. An absent or empty history, text that is not JSON, a value that is not a list, or a file that cannot
    // be read give no messages. Never throws.
    QList<ChatMessage> load() const;

    // Replaces the stored history by the newest 200 of the messages. False when the file could not be written
    // (the stored history is then as it was). Never throws.
    bool save(const QList<ChatMessage>& messages) const;

    // The array text of the newest 200 messages.
    static QString encode(const QList<ChatMessage>& messages);
    // The messages of an array text, dropping the elements that do not read. FormatError when the text is not
    // JSON, TypeError when it is not a list.
    static QList<ChatMessage> decode(const QString& text);

private:
    QString m_path;
};

} // namespace tavrin
