#pragma once

#include "ledger_core/models/draft.h"
#include "tavrin/widgets/page.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

namespace tavrin {

class DraftGroupCard;

// The pending drafts grouped by their group: groups in the order their first draft is met (so the group with the
// newest draft comes first), drafts within a group in the order given (newest first).
QList<std::pair<QString, QList<Draft>>> groupDrafts(const QList<Draft>& drafts);

// The inbox tab ("收件箱"): one draft card per group of pending drafts (at most the 200 newest drafts), where what
// the conversation, imports, recurring bills and notifications proposed is confirmed or dismissed. Reads the
// ledger on every draw; the cards announce their changes through AppState::touch. A group's card is kept across
// draws and given its fresh drafts, so a sheet opened from one of its rows survives the redraw.
class InboxPage : public Page {
    Q_OBJECT
public:
    explicit InboxPage(AppState& state, QWidget* parent = nullptr);

    // One draw from the ledger (public so that benchmarks can time it).
    void refresh() override;

    // The cards shown, top to bottom.
    QList<DraftGroupCard*> cards() const;
    QLabel* emptyLabel() const noexcept { return m_empty; }

private:
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QHash<QString, QPointer<DraftGroupCard>> m_cards;
    QList<QPointer<DraftGroupCard>> m_order;
};

} // namespace tavrin
