/*
 * Shows a read-only, scrollable list of title and subtitle pairs. The entries live in a
 * QStandardItemModel, with the subtitle kept in a custom role. A single delegate paints every row
 * at a fixed height, in the theme's ink and muted colours. Replacing the entries rebuilds the
 * model but puts the scroll position back.
 */
#include "tavrin/widgets/two_line_list.h"

#include "tavrin/widgets/theme.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace tavrin {

namespace {

// Role that holds the subtitle. The title uses Qt::DisplayRole.
constexpr int kSubtitleRole = Qt::UserRole + 1;
// Horizontal inset of the text inside each row, in pixels.
constexpr int kPadding = 16;

class TwoLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Every row is kRowHeight tall and as wide as the view, which lets setUniformItemSizes
        // skip measuring each row.
        return {option.rect.width(), TwoLineList::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The delegate's parent is the TwoLineList, so its colours are read from the list's theme.
        const auto* view = qobject_cast<const QWidget*>(parent());
        const TavrinColors colors = TavrinColors::of(view);
        painter->save();
        // Insetting 4 pixels at top and bottom leaves a 40-pixel-high area inside the 48-pixel
        // row.
        const QRect area = option.rect.adjusted(kPadding, 4, -kPadding, -4);
        QFont titleFont = option.font;
        titleFont.setPixelSize(14);
        QFont subtitleFont = option.font;
        subtitleFont.setPixelSize(12);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics subtitleMetrics(subtitleFont);
        const int gap = 2;
        // Centres both lines and the gap between them in the area. With a 17-pixel title, a
        // 15-pixel subtitle and the 2-pixel gap, the block is 34 pixels, so it starts 3 pixels
        // below the area's top.
        const int top = area.top() + (area.height() - titleMetrics.height() - gap - subtitleMetrics.height()) / 2;
        painter->setFont(titleFont);
        painter->setPen(colors.ink);
        const QString title = index.data(Qt::DisplayRole).toString();
        painter->drawText(QRect(area.left(), top, area.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(title, Qt::ElideRight, area.width()));
        painter->setFont(subtitleFont);
        painter->setPen(colors.muted);
        const QString subtitle = index.data(kSubtitleRole).toString();
        painter->drawText(QRect(area.left(), top + titleMetrics.height() + gap, area.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, area.width()));
        // Restores the painter's font and pen for the next row.
        painter->restore();
    }
};

} // namespace

TwoLineList::TwoLineList(QWidget* parent) : QListView(parent) {
    // The model is a member, so it lives exactly as long as the view.
    setModel(&m_model);
    setItemDelegate(new TwoLineDelegate(this));
    // No editing, selection or focus, so rows only display.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The background is transparent so the page painted behind the list shows through.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
}

void TwoLineList::setEntries(const QList<TwoLineEntry>& entries) {
    // clear() resets the scroll to the top, so the position is saved first. setValue afterwards
    // clamps it to the new range when the list got shorter.
    const int scroll = verticalScrollBar()->value();
    m_model.clear();
    for (const TwoLineEntry& e : entries) {
        auto* item = new QStandardItem(e.title);
        item->setData(e.subtitle, kSubtitleRole);
        m_model.appendRow(item);
    }
    verticalScrollBar()->setValue(scroll);
}

int TwoLineList::count() const {
    return m_model.rowCount();
}

TwoLineEntry TwoLineList::entry(int row) const {
    // A row out of range gives an invalid index, and the entry then comes back with two empty
    // strings.
    const QModelIndex index = m_model.index(row, 0);
    return {index.data(Qt::DisplayRole).toString(), index.data(kSubtitleRole).toString()};
}

} // namespace tavrin
