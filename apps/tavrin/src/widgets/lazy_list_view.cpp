/*
 * Shows a model's top-level rows as widgets in a scroll area. Widgets are built through the row
 * factory only for rows that meet the viewport, and are deleted once they scroll out of it. Each
 * row keeps a height, first an estimate and then its measured height, and m_tops holds running
 * offsets from which the scroll range and the visible slice are found. Model signals, resizes,
 * scrolling and row layout requests all end in layoutRows, most of them through scheduleLayout,
 * which runs it at most once per event-loop turn. m_stickToEnd keeps the view pinned to the bottom
 * while rows grow.
 */
#include "tavrin/widgets/lazy_list_view.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tavrin {

namespace {

// The height in pixels a row is given before it is measured, when no estimator is set.
constexpr int kDefaultEstimate = 48;
constexpr int kSingleStep = 24;
// Measuring rows can move the ones after them; a few rounds settle what is on screen.
constexpr int kLayoutRounds = 6;
// A dynamic property that tags a live row widget with its row number, so eventFilter can tell
// which row asked for a new layout.
constexpr char kRowProperty[] = "lazyListRow";

} // namespace

LazyListView::LazyListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kSingleStep);
    // m_tops always holds one more entry than there are rows; with no rows, that single entry, the
    // top margin, is where the list ends.
    m_tops.append(m_margins.top());

    // The animated value runs from 0 to 1, and the valueChanged handler turns it into a scroll
    // position.
    m_animation.setDuration(kScrollAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // The end may move while rows near it are measured, so each step heads for the end as it is now.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        QScrollBar* bar = verticalScrollBar();
        // The start is stored by scrollToEnd under the "from" property. With from 100, a current
        // maximum of 500 and progress 0.5, the value becomes 300.
        const int start = m_animation.property("from").toInt();
        const double progress = value.toDouble();
        bar->setValue(start + static_cast<int>((bar->maximum() - start) * progress));
    });
    // Once the animation ends, the view sticks to the end, so rows measured afterwards keep it at
    // the bottom.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_stickToEnd = true;
        layoutRows();
    });
}

void LazyListView::setModel(QAbstractItemModel* model) {
    // Dropping the old connections stops a previous model's signals from reaching this view.
    for (const QMetaObject::Connection& c : std::as_const(m_modelConnections)) {
        disconnect(c);
    }
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        m_modelConnections = {
            connect(model, &QAbstractItemModel::rowsInserted, this, &LazyListView::onRowsInserted),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &LazyListView::onRowsRemoved),
            connect(model, &QAbstractItemModel::modelReset, this, &LazyListView::onReset),
            connect(model, &QAbstractItemModel::layoutChanged, this, &LazyListView::onReset),
            connect(model, &QAbstractItemModel::rowsMoved, this, &LazyListView::onReset),
            connect(model, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                        // Changed rows lose their widgets, so the factory builds them again from
                        // the new data at the next layout.
                        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
                            retire(row);
                        }
                        scheduleLayout();
                    }),
        };
    }
    onReset();
}

void LazyListView::setRowFactory(RowFactory factory) {
    m_factory = std::move(factory);
    // Every live widget came from the old factory, so all of them are retired.
    rebuildRows();
}

void LazyListView::setRowEstimate(RowEstimate estimate) {
    m_estimate = std::move(estimate);
}

void LazyListView::setSpacing(int spacing) {
    m_spacing = spacing;
    // Spacing shifts every offset after the first row, so all offsets are recomputed from row 0.
    updateOffsetsFrom(0);
    scheduleLayout();
}

void LazyListView::setContentMargins(QMargins margins) {
    m_margins = margins;
    m_tops[0] = margins.top();
    // Setting -1, which is never a real row width, forces every row to be measured again at the
    // new width.
    for (int& width : m_measuredAt) {
        width = -1;
    }
    updateOffsetsFrom(0);
    scheduleLayout();
}

void LazyListView::rebuildRows() {
    retireAll();
    scheduleLayout();
}

void LazyListView::rebuildRow(int row) {
    retire(row);
    scheduleLayout();
}

void LazyListView::scrollToEnd(bool animate) {
    QPointer<LazyListView> self(this);
    // Deferring to the next event-loop turn lets rows inserted in the same turn count toward the
    // end. The QPointer covers a view that is destroyed before the timer fires.
    QTimer::singleShot(0, this, [self, animate] {
        if (!self) {
            return;
        }
        self->m_animation.stop();
        // Without animation, or while hidden, sticking alone jumps straight to the bottom.
        if (!animate || !self->isVisible()) {
            self->m_stickToEnd = true;
            self->layoutRows();
            return;
        }
        // Sticking is switched off so this layout keeps the current value, which becomes the
        // animation's start.
        self->m_stickToEnd = false;
        self->layoutRows();
        self->m_animation.setProperty("from", self->verticalScrollBar()->value());
        self->m_animation.start();
    });
}

bool LazyListView::isAtEnd() const {
    // An empty or short list has a maximum of 0 and so counts as being at the end.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

QWidget* LazyListView::rowWidget(int row) const {
    // Null for a row that has no widget at the moment.
    return m_live.value(row, nullptr);
}

QList<int> LazyListView::liveRows() const {
    QList<int> rows = m_live.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

qint64 LazyListView::rowTop(int row) {
    updateOffsetsFrom(static_cast<int>(m_heights.size()));
    // A row number past the list gives the end offset.
    return m_tops.value(row, m_tops.last());
}

qint64 LazyListView::contentHeight() {
    updateOffsetsFrom(static_cast<int>(m_heights.size()));
    // The last entry includes the spacing after the final row, which is taken off. With top margin
    // 8, two rows of 40 and spacing 8, m_tops ends at 104 and the content ends at 96 plus the
    // bottom margin.
    const qint64 end = m_heights.isEmpty() ? m_tops.last() : m_tops.last() - m_spacing;
    return end + m_margins.bottom();
}

void LazyListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void LazyListView::scrollContentsBy(int, int) {
    // The layout's own scroll bar changes arrive here too; returning early prevents a nested
    // layout.
    if (m_inLayout) {
        return;
    }
    // Sticking is dropped only for a scroll that is not animated and ends away from the bottom.
    if (m_animation.state() != QAbstractAnimation::Running && !isAtEnd()) {
        m_stickToEnd = false; // the user moved away from the end
    }
    layoutRows();
}

bool LazyListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        const QVariant row = watched->property(kRowProperty);
        // A live row whose layout changed is measured again at the next layout; the size check
        // keeps a row number past the list out of m_measuredAt.
        if (row.isValid() && row.toInt() < m_measuredAt.size()) {
            m_measuredAt[row.toInt()] = -1;
            scheduleLayout();
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyListView::onRowsInserted(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) {
        return;
    }
    // Inserting before existing rows renumbers the rows after it, so their widgets would sit on
    // the wrong rows. Appending after the last row keeps them.
    if (first < m_heights.size()) {
        retireAll(); // rows after the insertion change their numbers
    }
    for (int row = first; row <= last; ++row) {
        m_heights.insert(row, estimate(row));
        m_measuredAt.insert(row, -1);
        // Only the count of entries matters here; updateOffsetsFrom rewrites every offset from
        // first onward.
        m_tops.append(0);
    }
    m_topsValidTo = std::min(m_topsValidTo, first);
    scheduleLayout();
}

void LazyListView::onRowsRemoved(const QModelIndex& parent, int first, int last) {
    if (parent.isValid()) {
        return;
    }
    // A removal renumbers the rows after it, so every widget is retired.
    retireAll();
    const int count = last - first + 1;
    m_heights.remove(first, count);
    m_measuredAt.remove(first, count);
    // Entries are trimmed from the end because the offsets from first onward are recomputed
    // anyway.
    m_tops.remove(m_tops.size() - count, count);
    m_topsValidTo = std::min(m_topsValidTo, first);
    scheduleLayout();
}

void LazyListView::onReset() {
    retireAll();
    m_animation.stop();
    const int rows = m_model ? m_model->rowCount() : 0;
    m_heights.clear();
    m_measuredAt.clear();
    m_heights.reserve(rows);
    m_measuredAt.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        m_heights.append(estimate(row));
        m_measuredAt.append(-1);
    }
    m_tops = QList<qint64>(rows + 1, 0);
    m_tops[0] = m_margins.top();
    m_topsValidTo = 0;
    m_stickToEnd = false;
    verticalScrollBar()->setValue(0);
    scheduleLayout();
}

void LazyListView::scheduleLayout() {
    // Many requests in one turn lead to one layout; for example, 50 rowsInserted signals give a
    // single layoutRows call.
    if (m_layoutPending) {
        return;
    }
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        layoutRows();
    });
}

int LazyListView::estimate(int row) const {
    // Estimator results are clamped to at least 1 pixel.
    return m_estimate ? std::max(1, m_estimate(row)) : kDefaultEstimate;
}

int LazyListView::rowWidth() const {
    // The width is at least 1 even when the margins are wider than the viewport.
    return std::max(1, viewport()->width() - m_margins.left() - m_margins.right());
}

int LazyListView::measure(QWidget* widget) const {
    // Polishing and activating the layout make the size hints reflect the widget's current content
    // and style.
    widget->ensurePolished();
    if (QLayout* layout = widget->layout()) {
        layout->activate();
    }
    const int width = rowWidth();
    // Widgets whose height depends on width, such as wrapping text, are asked for their height at
    // the row width.
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max({1, height, widget->minimumHeight()});
}

// m_topsValidTo is the first row whose next offset may be stale. With heights 40 and 40, spacing 8
// and top margin 8, the offsets come out as 8, 56 and 104. Passing the row count recomputes only
// what earlier changes left stale.
void LazyListView::updateOffsetsFrom(int row) {
    m_topsValidTo = std::min(m_topsValidTo, row);
    const int rows = static_cast<int>(m_heights.size());
    for (int i = m_topsValidTo; i < rows; ++i) {
        m_tops[i + 1] = m_tops[i] + m_heights[i] + m_spacing;
    }
    m_topsValidTo = rows;
}

void LazyListView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    const qint64 range = std::max<qint64>(0, contentHeight() - page);
    bar->setPageStep(page);
    // Offsets are 64-bit, but the scroll bar takes int, so the range is clamped.
    bar->setRange(0, static_cast<int>(std::min<qint64>(range, std::numeric_limits<int>::max())));
}

int LazyListView::firstRowBelow(qint64 y) {
    // The last row whose top is at or above y.
    const auto end = m_tops.cbegin() + m_heights.size();
    // Only the row tops are searched, not the end entry. With offsets 8, 56 and 104 and y = 60,
    // upper_bound points at index 2, giving row 1; y = 0 gives -1, which is clamped to row 0.
    const auto it = std::upper_bound(m_tops.cbegin(), end, y);
    return std::max(0, static_cast<int>(it - m_tops.cbegin()) - 1);
}

void LazyListView::layoutRows() {
    if (m_inLayout || !m_factory) {
        return;
    }
    m_inLayout = true;
    QScrollBar* bar = verticalScrollBar();
    const int width = rowWidth();
    const int rows = static_cast<int>(m_heights.size());
    int first = 0;
    int last = -1;
    // Each round refreshes the offsets and the range, pins to the end when sticking, and walks
    // from the first visible row until a row starts below the viewport. A measured height that
    // differs moves the later rows and possibly the range, so another round follows; the loop
    // stops when no height changed or after kLayoutRounds.
    for (int round = 0; round < kLayoutRounds; ++round) {
        updateOffsetsFrom(rows);
        updateScrollRange();
        if (m_stickToEnd) {
            bar->setValue(bar->maximum());
        }
        const qint64 top = bar->value();
        const qint64 bottom = top + viewport()->height();
        bool moved = false;
        first = rows > 0 ? firstRowBelow(top) : 0;
        last = first - 1;
        for (int row = first; row < rows && m_tops[row] < bottom; ++row) {
            last = row;
            QWidget* widget = m_live.value(row, nullptr);
            const bool made = widget == nullptr;
            if (made) {
                widget = m_factory(row);
                if (!widget) {
                    // A null widget from the factory leaves that row without a widget and at its
                    // estimated height.
                    continue;
                }
                ++m_rowsMade;
                widget->setParent(viewport());
                widget->setProperty(kRowProperty, row);
                widget->installEventFilter(this);
                m_live.insert(row, widget);
            }
            // New widgets are measured, and so are rows last measured at another width or reset to
            // -1 by a layout request.
            if (made || m_measuredAt[row] != width) {
                const int height = measure(widget);
                m_measuredAt[row] = width;
                if (height != m_heights[row]) {
                    m_heights[row] = height;
                    updateOffsetsFrom(row);
                    moved = true;
                }
            }
        }
        if (!moved) {
            break;
        }
    }
    // Retire what is off screen, place what is on it.
    const QList<int> live = m_live.keys();
    for (int row : live) {
        // Only the slice found in the last round keeps its widgets.
        if (row < first || row > last) {
            retire(row);
        }
    }
    const qint64 top = bar->value();
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it) {
        const int row = it.key();
        // Rows are placed in viewport coordinates: the row's offset minus the scroll value.
        it.value()->setGeometry(m_margins.left(), static_cast<int>(m_tops[row] - top), width, m_heights[row]);
        it.value()->show();
    }
    m_inLayout = false;
}

void LazyListView::retire(int row) {
    QWidget* widget = m_live.take(row);
    if (!widget) {
        return;
    }
    // Removing the filter and the row tag keeps a late layout request from the retiring widget
    // from touching a row it no longer shows.
    widget->removeEventFilter(this);
    widget->setProperty(kRowProperty, QVariant());
    widget->hide();
    widget->deleteLater(); // its own click may still be on the stack
}

void LazyListView::retireAll() {
    const QList<int> rows = m_live.keys();
    for (int row : rows) {
        retire(row);
    }
}

} // namespace tavrin
