/*
 * Backs the records list. RecordsModel flattens the transactions into a day line followed by that
 * day's transaction lines, working out every text once in reset, so data() only indexes a line.
 * Each transaction line keeps an index into m_all, which transactionAt uses to return a copy.
 * RecordsDelegate asks for the kind, texts and type through the custom roles and sizes and paints
 * each line by its kind.
 */
#include "tavrin/pages/records_list.h"

#include "tavrin/widgets/display.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/theme_scope.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace tavrin {

RecordsModel::RecordsModel(QObject* parent) : QAbstractListModel(parent) {}

void RecordsModel::reset(const QList<Transaction>& transactions, const NameBook& names, const QString& today) {
    // Bracketing the clear and refill with begin/endResetModel makes attached views drop their
    // indexes and reread every row.
    beginResetModel();
    m_lines.clear();
    m_all.clear();
    m_transactions = 0;
    for (const auto& [date, day] : groupByDay(transactions)) {
        // A day line has the formatted date as title, the day's total as trailing, and -1 as its
        // transaction index.
        m_lines.append(Line{RowKind::day, date, fmtDate(date, today), {}, tavrin::daySum(day), {}, -1});
        for (const Transaction& tx : day) {
            // m_all.size() before the append is the index this transaction is about to get, which
            // keeps the line and its copy paired.
            m_lines.append(Line{RowKind::transaction, date, tileTitle(tx, names), tileSubtitle(tx, names),
                                signedAmountText(tx), dbName(tx.type), m_all.size()});
            m_all.append(tx);
            ++m_transactions;
        }
    }
    endResetModel();
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    // Also rejects rows past the end, such as a stale index after a reset has shrunk the list.
    if (!index.isValid() || index.row() >= m_lines.size()) {
        return {};
    }
    const Line& line = m_lines[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    // Display and accessible text are both the title, so a view without this delegate still shows
    // each line's title.
    case Qt::AccessibleTextRole:
    case TitleRole:
        return line.title;
    case KindRole:
        return int(line.kind);
    case SubtitleRole:
        return line.subtitle;
    case TrailingRole:
        return line.trailing;
    case TypeRole:
        return line.type;
    case DateRole:
        return line.date;
    default:
        return {};
    }
}

std::optional<Transaction> RecordsModel::transactionAt(int row) const {
    // A day line, or a row out of range, has no transaction.
    if (row < 0 || row >= m_lines.size() || m_lines[row].kind != RowKind::transaction) {
        return std::nullopt;
    }
    return m_all[m_lines[row].transaction];
}

RecordsModel::RowKind RecordsModel::kindAt(int row) const {
    return row >= 0 && row < m_lines.size() ? m_lines[row].kind : RowKind::day;
}

namespace {

QFont fontOf(const QFont& base, const TextStyle& style) {
    QFont font = base;
    // Rounds the style's size to whole pixels, e.g. 13.5 becomes 14.
    font.setPixelSize(qRound(style.size));
    font.setWeight(QFont::Weight(style.weight));
    return font;
}

void drawText(QPainter* p, const QRect& rect, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment alignment) {
    p->setFont(font);
    p->setPen(color);
    // Eliding at the rect's width ends long text in an ellipsis instead of letting it run into the
    // amount.
    p->drawText(rect, int(alignment) | Qt::TextSingleLine,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

} // namespace

RecordsDelegate::RecordsDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize RecordsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool day = index.data(RecordsModel::KindRole).toInt() == int(RecordsModel::RowKind::day);
    // The width follows the view; the height is fixed by kind.
    return {option.rect.width(), day ? kDayHeight : kTransactionHeight};
}

void RecordsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* view = option.widget;
    const ThemeScope* scope = ThemeScope::of(view);
    // Without a ThemeScope above the view there are no theme styles, so the default painting is
    // used.
    if (!scope) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    const BuiltTheme& theme = scope->theme();
    const QFont base = view ? view->font() : QFont();
    // A 16 px inset on both sides for the content; the hover fill still covers the full rect.
    const QRect r = option.rect.adjusted(16, 0, -16, 0);
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing);
    const QString title = index.data(RecordsModel::TitleRole).toString();
    const QString trailing = index.data(RecordsModel::TrailingRole).toString();
    if (index.data(RecordsModel::KindRole).toInt() == int(RecordsModel::RowKind::day)) {
        const QFont small = fontOf(base, theme.text.bodySmall);
        const QRect line = r.adjusted(0, 10, 0, 0);
        drawText(p, line, small, theme.text.bodySmall.color, trailing, Qt::AlignRight | Qt::AlignVCenter);
        // The date loses the total's width plus a 12 px gap so the two never overlap; an empty
        // total leaves it the full width.
        const int used = trailing.isEmpty() ? 0 : QFontMetrics(small).horizontalAdvance(trailing) + 12;
        drawText(p, line.adjusted(0, 0, -used, 0), small, theme.text.bodySmall.color, title,
                 Qt::AlignLeft | Qt::AlignVCenter);
        p->restore();
        return;
    }
    // Hover and selection share one tint: the ink colour at 5% opacity.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        QColor hover = theme.colors.ink;
        hover.setAlphaF(0.05);
        p->fillRect(option.rect, hover);
    }
    const QFont amountFont = fontOf(base, theme.text.titleMedium);
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(trailing);
    drawText(p, r, amountFont, amountColor(view, index.data(RecordsModel::TypeRole).toString()), trailing,
             Qt::AlignRight | Qt::AlignVCenter);
    // The title and subtitle lose the amount's width plus 14 px.
    const QRect texts = r.adjusted(0, 0, -(amountWidth + 14), 0);
    // With a 60 px line, half is 30: the title is bottom-aligned in 8..30 and the subtitle
    // top-aligned in 32..52, measured from the line's top.
    const int half = option.rect.height() / 2;
    drawText(p, QRect(texts.left(), texts.top() + 8, texts.width(), half - 8), fontOf(base, theme.text.bodyMedium),
             theme.text.bodyMedium.color, title, Qt::AlignLeft | Qt::AlignBottom);
    drawText(p, QRect(texts.left(), texts.top() + half + 2, texts.width(), half - 10),
             fontOf(base, theme.text.bodySmall), theme.text.bodySmall.color,
             index.data(RecordsModel::SubtitleRole).toString(), Qt::AlignLeft | Qt::AlignTop);
    p->restore();
}

} // namespace tavrin
