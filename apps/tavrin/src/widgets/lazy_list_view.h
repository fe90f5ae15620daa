#pragma once

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

namespace tavrin {

// A vertical list over a model whose rows are widgets, made only for the rows on screen. A row scrolled out of
// sight is retired (deleteLater) and made again when it comes back, so the cost of drawing, scrolling and
// appending does not grow with the number of rows. Rows not yet seen count with an estimated height until they
// are shown and measured (the scroll bar settles as they are). Rows may hold interactive widgets.
class LazyListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the widget of one row; the view parents and places it.
    using RowFactory = std::function<QWidget*(int row)>;
    // The height to assume for a row that has not been shown yet.
    using RowEstimate = std::function<int(int row)>;

    static constexpr int kScrollAnimationMs = 200;

    explicit LazyListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const noexcept { return m_model; }
    void setRowFactory(RowFactory factory);
    void setRowEstimate(RowEstimate estimate);
    void setSpacing(int spacing);
    void setContentMargins(QMargins margins);

    // Retires every row widget and makes the ones on screen again (after a change the rows must show).
    void rebuildRows();
    // Retires one row's widget and makes it again when it is on screen.
    void rebuildRow(int row);
    // Moves to the end of the list after the current event: over kScrollAnimationMs with an ease-out curve when
    // animate is set, at once otherwise. The list then stays at its end while the rows near it are measured.
    void scrollToEnd(bool animate = true);
    // True when the last row's bottom is in view (or the list is empty).
    bool isAtEnd() const;

    // The live widget of a row, none when the row is not on screen.
    QWidget* rowWidget(int row) const;
    // Rows with a live widget, ascending.
    QList<int> liveRows() const;
    // How many row widgets were made since the view was created (tests and benchmarks read it).
    qint64 rowsMade() const noexcept { return m_rowsMade; }
    // The top of a row in content coordinates (estimated for rows not yet measured).
    qint64 rowTop(int row);
    qint64 contentHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onReset();
    // Measures and places the rows on screen, retires the others and updates the scroll bar.
    void layoutRows();
    void scheduleLayout();
    void retire(int row);
    void retireAll();
    int measure(QWidget* widget) const;
    int rowWidth() const;
    int estimate(int row) const;
    // Recomputes the tops of the rows after row (row's own height changed, or rows from there on are new).
    void updateOffsetsFrom(int row);
    void updateScrollRange();
    int firstRowBelow(qint64 y);

    QPointer<QAbstractItemModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    RowFactory m_factory;
    RowEstimate m_estimate;
    int m_spacing = 8;
    QMargins m_margins{12, 12, 12, 12};

    // Per row: its height (measured or estimated), the width it was measured at (-1: estimated), and the tops of
    // rows as a running sum (m_tops[i] is row i's top; one more entry for the end). m_topsValidTo says how far the
    // sums are right.
    QList<int> m_heights;
    QList<int> m_measuredAt;
    QList<qint64> m_tops;
    int m_topsValidTo = 0;
    QHash<int, QWidget*> m_live;
    qint64 m_rowsMade = 0;
    bool m_stickToEnd = false;
    bool m_layoutPending = false;
    bool m_inLayout = false;
    QVariantAnimation m_animation;
};

} // namespace tavrin
