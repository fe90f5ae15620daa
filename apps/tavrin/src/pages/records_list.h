#pragma once

#include "ledger_core/models/transaction.h"
#include "tavrin/pages/transaction_view.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

#include <optional>

namespace tavrin {

// The records list: a line per day (its date and day total), then a line per transaction of that day. Built from
// the transactions as read, newest first; holds copies, so a refresh can replace it while a detail sheet is open.
class RecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        TitleRole,                   // day: its date text; transaction: the tile's title
        SubtitleRole,                // transaction: the tile's subtitle
        TrailingRole,                // day: its total (maybe empty); transaction: its signed amount
        TypeRole,                    // transaction: its type's stored name (for the amount's colour)
        DateRole,                    // the local date, yyyy-MM-dd
    };
    enum class RowKind { day, transaction };

    explicit RecordsModel(QObject* parent = nullptr);

    // Replaces every line: days by the local date at each transaction's own offset, in the order met.
    void reset(const QList<Transaction>& transactions, const NameBook& names, const QString& today);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The transaction of a line, none for a day line.
    std::optional<Transaction> transactionAt(int row) const;
    RowKind kindAt(int row) const;
    // Lines of transactions (day lines left out).
    int transactionCount() const noexcept { return m_transactions; }

private:
    struct Line {
        RowKind kind = RowKind::day;
        QString date;
        QString title;
        QString subtitle;
        QString trailing;
        QString type;
        qsizetype transaction = -1;
    };
    QList<Line> m_lines;
    QList<Transaction> m_all;
    int m_transactions = 0;
};

// Paints the records list's lines in the theme in force at the view: day lines in the small body style, transaction
// lines as the records tile (title, subtitle, coloured signed amount). Titles and subtitles are elided.
class RecordsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kDayHeight = 36;
    static constexpr int kTransactionHeight = 60;

    explicit RecordsDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tavrin
