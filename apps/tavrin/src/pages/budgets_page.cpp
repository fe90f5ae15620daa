/*
 * Builds the budget list page and its add and delete flows. Each refresh clears the rows, then
 * asks the ledger's budget store for today's status entries. A readable entry becomes a budget
 * bar; an unreadable one becomes a warning line. `add` and `remove` are coroutines started through
 * `launchGuarded` from a click or a long press. Each awaits a dialog, then writes through the
 * budget store and calls `notifyListeners`; an error shows as a snack and writes nothing.
 */
#include "tavrin/pages/budgets_page.h"

#include "common/text.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/money.h"
#include "tavrin/pages/budget_bar.h"
#include "tavrin/pages/form_fields.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/planning_view.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/long_press.h"
#include "tavrin/widgets/typo.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace tavrin {

BudgetsPage::BudgetsPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"budgetsPage"_s);
    HeaderBar* header = addHeader(BudgetPageText::title);
    QToolButton* add =
        header->addAction(u"addBudget"_s, Icons::icon(Icons::add, colors().ink), BudgetPageText::addTitle);
    // `this->add()` is needed because the local `add` button hides the member function inside the
    // constructor's scope.
    connect(add, &QToolButton::clicked, this, [this] { launchGuarded(this, this->add()); });
    // `m_rows` is the layout that `refresh` empties and fills again.
    m_rows = addScrollBody(10);
}

void BudgetsPage::refresh() {
    // Rows are removed first so that each refresh starts from nothing and never shows a budget
    // twice.
    clearRows(m_rows);
    // Status is computed for today's date, so each bar shows spending in the period that contains
    // today.
    const QList<BudgetStatusEntry> entries = state().ledger().budgets().statusEntries(state().today());
    if (entries.isEmpty()) {
        auto* empty = Typo::label(BudgetPageText::empty, TypoRole::bodySmall, this, true);
        empty->setObjectName(u"budgetsEmpty"_s);
        empty->setAlignment(Qt::AlignCenter);
        // The spacing pushes the empty-state text down the page instead of leaving it at the top.
        m_rows->addSpacing(120);
        m_rows->addWidget(empty);
        return;
    }
    for (const BudgetStatusEntry& entry : entries) {
        // The budget is copied so the delete lambda owns it; `entries` is local and is gone once
        // `refresh` returns.
        const Budget budget = entry.budget;
        auto remove = [this, budget] { launchGuarded(this, this->remove(budget)); };
        // `status` is optional: it is set when the budget's period could be read, and then a full
        // bar is drawn.
        if (entry.status) {
            m_rows->addWidget(new BudgetBar(*entry.status, remove, this));
            continue;
        }
        // A budget whose period does not read (from a restored file) still shows, and can still be deleted.
        auto* line = Typo::label(unreadableBudgetLine(entry), TypoRole::bodySmall, this, true);
        line->setObjectName(u"budgetUnreadable"_s);
        Typo::tone(line, Tone::danger);
        // A long press on the warning line runs the same delete as the bar's own action.
        LongPress::install(line, remove);
        m_rows->addWidget(line);
    }
}

QCoro::Task<void> BudgetsPage::add() {
    auto* dialog = new ActionDialog(this, BudgetPageText::addTitle);
    dialog->setObjectName(u"budgetDialog"_s);
    QVBoxLayout* form = dialog->body();
    QLineEdit* name = addTextField(form, u"budgetName"_s, BudgetPageText::nameLabel, BudgetPageText::nameHint);
    QLineEdit* limit = addTextField(form, u"budgetLimit"_s, BudgetPageText::limitLabel);
    // This asks a touch keyboard for a number pad that still allows formatted amounts.
    limit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QComboBox* scope = addDropDown(form, u"budgetScope"_s, BudgetPageText::scopeLabel);
    // The first choice carries an invalid `QVariant`, which tells "all spending" apart from a real
    // category id.
    scope->addItem(BudgetPageText::allSpending, QVariant());
    for (const Category& category : state().ledger().listCategories(CategoryKind::expense)) {
        scope->addItem(category.name, category.id);
    }
    QComboBox* period = addDropDown(form, u"budgetPeriod"_s, BudgetPageText::periodLabel);
    for (BudgetPeriod p : kBudgetPeriods) {
        period->addItem(periodLabel(p), int(p));
    }
    // Monthly is preselected by looking up its enum value among the item data.
    period->setCurrentIndex(period->findData(int(BudgetPeriod::monthly)));
    dialog->addOkCancel(BudgetPageText::add, BudgetPageText::cancel);
    name->setFocus();

    // The form task is created before it is awaited, as in `remove`. Cancelling resolves to false
    // and nothing is written.
    QCoro::Task<bool> answering = runForm(dialog, this);
    if (!co_await std::move(answering)) {
        co_return;
    }
    NewBudget budget;
    budget.name = trimmed(name->text());
    budget.categoryId = chosenId(scope);
    budget.period = BudgetPeriod(period->currentData().toInt());
    const QString limitText = trimmed(limit->text());
    // Parsing the limit, working out the start date and creating the budget share one handler. Any
    // `Error` becomes a snack and skips the notification, so nothing is half-saved on screen.
    try {
        budget.amountMinor = Money::parse(limitText, kBudgetCurrency).amountMinor();
        budget.startDate = budgetStartDate(budget.period, state().today());
        state().ledger().budgets().create(budget);
    } catch (const Error& e) {
        snack(e.toString());
        co_return;
    }
    // Listeners, this page among them, refresh and pick up the new budget.
    state().notifyListeners();
}

QCoro::Task<void> BudgetsPage::remove(Budget budget) {
    // The page may be destroyed while the confirmation is open; the `QPointer` turns null in that
    // case.
    QPointer<BudgetsPage> self = this;
    // Started before it is awaited: no temporary lives inside the co_await expression (GCC 12 may destroy such a
    // temporary twice).
    QCoro::Task<bool> asking =
        confirmDialog(this, BudgetPageText::deleteOpen + budget.name + BudgetPageText::deleteClose, {},
                      BudgetPageText::delete_, true);
    const bool confirmed = co_await std::move(asking);
    // The budget is deleted only if the user confirmed and the page still exists and is open.
    if (!confirmed || !self || self->isClosed()) {
        co_return;
    }
    try {
        state().ledger().budgets().delete_(budget.id);
    } catch (const NotFoundException& e) {
        snack(e.message()); // a sync removed it meanwhile
        co_return;
    }
    // The notification runs only after a successful delete, so the list drops the removed bar.
    state().notifyListeners();
}

} // namespace tavrin
