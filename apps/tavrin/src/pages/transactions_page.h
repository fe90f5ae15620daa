#pragma once

#include "tavrin/pages/records_list.h"
#include "tavrin/widgets/page.h"

#include <QLabel>
#include <QListView>

namespace tavrin {

// How many transactions the records tab reads per draw.
inline constexpr qint64 kRecordsLimit = 500;

// The records tab ("记录"): the latest confirmed transactions by day, each day with its spending total; a tap on a
// transaction opens its detail sheet. Reads the ledger on every draw.
class TransactionsPage : public Page {
    Q_OBJECT
public:
    explicit TransactionsPage(AppState& state, QWidget* parent = nullptr);

    RecordsModel* model() const noexcept { return m_model; }
    QListView* list() const noexcept { return m_list; }
    QLabel* emptyLabel() const noexcept { return m_empty; }

    // One draw from the ledger (public so that benchmarks can time it).
    void refresh() override;

private:
    RecordsModel* m_model;
    QListView* m_list;
    QLabel* m_empty;
};

} // namespace tavrin
