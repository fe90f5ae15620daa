#pragma once

#include <QList>
#include <QListView>
#include <QStandardItemModel>
#include <QString>

namespace tavrin {

// One entry of a TwoLineList.
struct TwoLineEntry {
    QString title;
    QString subtitle;
};

// A long read-only list of dense two-line entries (title in the body style, subtitle in the small body style, both
// plain text and elided), painted by one delegate, so a list of hundreds costs no widget per entry. Scrolls by
// itself; the scroll position is kept when the entries are replaced.
class TwoLineList : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;

    explicit TwoLineList(QWidget* parent = nullptr);

    void setEntries(const QList<TwoLineEntry>& entries);
    int count() const;
    TwoLineEntry entry(int row) const;

private:
    QStandardItemModel m_model;
};

} // namespace tavrin
