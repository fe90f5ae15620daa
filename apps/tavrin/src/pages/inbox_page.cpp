/*
 * Keeps one DraftGroupCard per group of pending drafts in the inbox tab. groupDrafts splits the
 * drafts into groups in first-seen order. refresh then reuses the card of every group still
 * present, creates cards for new groups, drops the cards of groups that are gone, and lays the
 * rest out in the new order. m_cards maps group ids to cards so they can be reused, and m_order
 * keeps the top-to-bottom order for cards(). Both hold QPointers, so a card destroyed elsewhere
 * reads as null.
 */
#include "tavrin/pages/inbox_page.h"

#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/widgets/draft_group_card.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/typo.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace tavrin {

// index maps a group id to its position in groups, so each draft is placed with one hash lookup.
// For example, drafts in groups a, b, a give [(a, [1st, 3rd]), (b, [2nd])]. An empty list gives no
// groups.
QList<std::pair<QString, QList<Draft>>> groupDrafts(const QList<Draft>& drafts) {
    QList<std::pair<QString, QList<Draft>>> groups;
    QHash<QString, qsizetype> index;
    for (const Draft& draft : drafts) {
        const auto it = index.constFind(draft.groupId);
        if (it == index.cend()) {
            index.insert(draft.groupId, groups.size());
            groups.append({draft.groupId, {draft}});
        } else {
            groups[*it].second.append(draft);
        }
    }
    return groups;
}

InboxPage::InboxPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"inboxPage"_s);
    addHeader(InboxText::title, false);
    m_rows = addScrollBody(12);
    m_empty = Typo::label(InboxText::empty, TypoRole::bodySmall, this);
    m_empty->setObjectName(u"inboxEmpty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 160, 0, 0);
    m_rows->addWidget(m_empty);
    m_empty->hide();
}

QList<DraftGroupCard*> InboxPage::cards() const {
    QList<DraftGroupCard*> shown;
    // Cards that have already been destroyed are skipped, so the result can be shorter than
    // m_order.
    for (const QPointer<DraftGroupCard>& card : m_order) {
        if (card) {
            shown.append(card);
        }
    }
    return shown;
}

void InboxPage::refresh() {
    const QList<std::pair<QString, QList<Draft>>> groups = groupDrafts(state().inbox());
    AppState* state = &this->state();
    QSet<QString> present;
    QList<QPointer<DraftGroupCard>> order;
    for (const auto& [group, members] : groups) {
        present.insert(group);
        QPointer<DraftGroupCard> card = m_cards.value(group);
        if (card) {
            card->setDrafts(members);
        } else {
            card = new DraftGroupCard(
                *state, members, [state] { state->touch(); }, {}, this);
            card->setObjectName(u"inboxCard"_s);
            m_cards.insert(group, card);
        }
        order.append(card);
    }
    // Cards of groups that were confirmed or dismissed go (later: one of them may be running its own click).
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!present.contains(it.key()) || !*it) {
            if (*it) {
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // The layout in the new order: the group with the newest draft first.
    for (const QPointer<DraftGroupCard>& card : order) {
        // Removing every card and then adding them back puts them after m_empty, in the order of
        // groups. Reused cards are moved, not recreated.
        m_rows->removeWidget(card);
    }
    for (const QPointer<DraftGroupCard>& card : order) {
        m_rows->addWidget(card);
    }
    m_order = order;
    // The empty label shows only when there are no groups at all.
    m_empty->setVisible(groups.isEmpty());
}

} // namespace tavrin
