#pragma once

#include "ledger_core/models/draft.h"
#include "tavrin/widgets/card.h"

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

namespace tavrin {

class AppState;

// The mark at the end of a draft row.
enum class DraftMark { chevron, check, cross };

// One draft of a card: a title (type and amount), a line of details, a line of problems when there are any, and a
// mark at the end. Tapping a pending create draft asks the card to open the edit sheet. Rows are kept by the card
// across refreshes (keyed by the draft's id), so a sheet opened from a row outlives a redraw.
class DraftRow : public QWidget {
    Q_OBJECT
public:
    DraftRow(AppState& state, const Draft& draft, QWidget* parent = nullptr);

    const Draft& draft() const noexcept { return m_draft; }
    // Redraws the row from a fresh copy of its draft.
    void setDraft(const Draft& draft);

    QString titleText() const { return m_title->text(); }
    QString detailsText() const { return m_details->text(); }
    // Empty when the draft has no problems (the line is hidden then).
    QString problemsText() const { return m_problems->isHidden() ? QString() : m_problems->text(); }
    DraftMark mark() const noexcept { return m_mark; }
    // A tap does something: the draft is pending and creates a transaction.
    bool editable() const;

    QLabel* titleLabel() const noexcept { return m_title; }
    QLabel* detailsLabel() const noexcept { return m_details; }
    QLabel* problemsLabel() const noexcept { return m_problems; }

signals:
    void tapped(const QString& draftId);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void redraw();

    AppState& m_state;
    Draft m_draft;
    QLabel* m_title;
    QLabel* m_details;
    QLabel* m_problems;
    QWidget* m_markView;
    DraftMark m_mark = DraftMark::chevron;
    bool m_pressed = false;
};

// One draft group: a row per draft, then "忽略" and "确认" / "全部确认" while any draft is pending, else
// "已记账 N 笔" when some were committed. The card keeps no state of its own beyond its rows: the page hands it
// fresh drafts with setDrafts after every change, and the rows are updated in place by draft id.
//
// onChanged runs after every confirm (also a refused one), dismiss and commit made through the edit sheet;
// onCommitted, when given, gets the number of transactions just committed.
class DraftGroupCard : public Card {
    Q_OBJECT
public:
    using Changed = std::function<void()>;
    using Committed = std::function<void(qsizetype)>;

    DraftGroupCard(AppState& state, const QList<Draft>& drafts, Changed onChanged, Committed onCommitted = {},
                   QWidget* parent = nullptr);

    // Shows these drafts (of the same group, in this order): rows of known ids are updated, new ones made, those no
    // longer given removed.
    void setDrafts(const QList<Draft>& drafts);
    const QList<Draft>& drafts() const noexcept { return m_drafts; }
    // The group of the first draft; empty for a card without drafts.
    QString groupId() const;

    QList<DraftRow*> rows() const;
    DraftRow* row(const QString& draftId) const;
    // The action row's parts; hidden when no draft is pending.
    QLabel* hintLabel() const noexcept { return m_hint; }
    QPushButton* dismissButton() const noexcept { return m_dismiss; }
    QPushButton* confirmButton() const noexcept { return m_confirm; }
    // "已记账 N 笔"; hidden unless no draft is pending and some were committed.
    QLabel* committedLabel() const noexcept { return m_committed; }

private:
    void redrawActions();
    void confirmGroup();
    void dismissGroup();
    QCoro::Task<void> editDraft(QString draftId);

    AppState& m_state;
    Changed m_onChanged;
    Committed m_onCommitted;
    QList<Draft> m_drafts;
    QVBoxLayout* m_rowColumn;
    QHash<QString, QPointer<DraftRow>> m_rows;
    QWidget* m_actions;
    QLabel* m_hint;
    QPushButton* m_dismiss;
    QPushButton* m_confirm;
    QLabel* m_committed;
};

} // namespace tavrin
