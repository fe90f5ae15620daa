/*
 * Exposes the conversation messages to views as a flat list model, with a role each for kind,
 * group id and meta line and the display role for the text.
 */
#include "tavrin/chat/chat_message_model.h"

namespace tavrin {

int ChatMessageModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the model a flat list.
    return parent.isValid() ? 0 : static_cast<int>(m_messages.size());
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ChatMessage& message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return message.body();
    case KindRole:
        return static_cast<int>(message.kind());
    case GroupRole:
        return message.groupId();
    case MetaRole:
        return message.meta();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const {
    // The base names are kept, so the display role stays available beside the added roles.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KindRole, QByteArrayLiteral("kind"));
    names.insert(GroupRole, QByteArrayLiteral("group"));
    names.insert(MetaRole, QByteArrayLiteral("meta"));
    return names;
}

void ChatMessageModel::append(const ChatMessage& message) {
    const int row = static_cast<int>(m_messages.size());
    beginInsertRows(QModelIndex(), row, row);
    m_messages.append(message);
    endInsertRows();
}

void ChatMessageModel::append(const QList<ChatMessage>& messages) {
    // An empty batch returns early because beginInsertRows needs last to be at least first: two
    // messages appended onto three give rows 3 to 4.
    if (messages.isEmpty()) {
        return;
    }
    const int first = static_cast<int>(m_messages.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(messages.size()) - 1);
    m_messages.append(messages);
    endInsertRows();
}

void ChatMessageModel::clear() {
    beginResetModel();
    m_messages.clear();
    endResetModel();
}

} // namespace tavrin
