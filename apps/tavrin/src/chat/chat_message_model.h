#pragma once

#include "tavrin/chat/chat_message.h"

#include <QAbstractListModel>
#include <QList>

namespace tavrin {

// The conversation's messages as a list model, oldest first. Only appends and clearing change it, as the
// conversation only grows or is emptied; the list is not capped in memory (only the stored copy is).
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // ChatMessageKind as int
        GroupRole,                   // the draft group id
        MetaRole,                    // the meta line
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the text of a user or text message.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatMessage>& messages() const noexcept { return m_messages; }
    const ChatMessage& at(qsizetype row) const { return m_messages.at(row); }
    bool isEmpty() const noexcept { return m_messages.isEmpty(); }
    qsizetype size() const noexcept { return m_messages.size(); }

    void append(const ChatMessage& message);
    void append(const QList<ChatMessage>& messages);
    void clear();

private:
    QList<ChatMessage> m_messages;
};

} // namespace tavrin
