/*
 * Implements the recurring-bill page. refresh builds one ListRow per rule from the ledger's
 * recurring store, wiring its switch to setActive and its long press to remove. add runs the
 * new-bill dialog, whose working values live in a shared BillForm, then builds the rule's JSON
 * template and creates the rule. Writes go through the recurring store. A NotFoundException from a
 * rule removed meanwhile is shown as a snack instead of notifying. The coroutines recheck a
 * QPointer to the page after awaiting a dialog.
 */
#include "tavrin/pages/recurring_page.h"

#include "common/text.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/money.h"
#include "tavrin/app_texts.h"
#include "tavrin/pages/form_fields.h"
#include "tavrin/pages/home_data.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/planning_view.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/switch_button.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/typo.h"

#include <QDate>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Segment ids of the type control; idClicked's id is compared with the income one to pick the
// type.
constexpr int kSegmentExpense = 0;
constexpr int kSegmentIncome = 1;

// The working values of the new-bill dialog, kept while it is open.
struct BillForm {
    TransactionType type = TransactionType::expense;
    // Starts at a fixed initial category, which fillCategories keeps only if the expense list
    // holds it.
    std::optional<QString> categoryId = RecurringPageText::initialCategory;
    QDate firstDue;
};

// Refills the category drop-down with the categories of the type's kind, keeping the chosen one when it is among
// them and otherwise taking the first (none when the kind has none).
void fillCategories(QComboBox* box, Ledger& ledger, BillForm& form) {
    // Only income uses income categories; any other type uses expense ones.
    const CategoryKind kind = form.type == TransactionType::income ? CategoryKind::income : CategoryKind::expense;
    const QList<Category> categories = ledger.listCategories(kind);
    // Only activated, which follows a user pick, writes form.categoryId, so refilling the box does
    // not overwrite the choice by itself.
    box->clear();
    for (const Category& category : categories) {
        box->addItem(category.name, category.id);
    }
    // findData gives -1 when the id is absent, so a category of the other kind falls through to
    // the first one.
    const int kept = form.categoryId ? box->findData(*form.categoryId) : -1;
    if (kept >= 0) {
        box->setCurrentIndex(kept);
    } else {
        // The form follows the box, so the saved id always matches what is shown; with no
        // categories both become none.
        form.categoryId = categories.isEmpty() ? std::nullopt : std::optional<QString>(categories.first().id);
        box->setCurrentIndex(categories.isEmpty() ? -1 : 0);
    }
}

Json idOrNull(const std::optional<QString>& id) {
    // A missing id is written as JSON null, so the template always has the key.
    return id ? Json(toStd(*id)) : Json(nullptr);
}

} // namespace

RecurringPage::RecurringPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"recurringPage"_s);
    HeaderBar* header = addHeader(RecurringPageText::title);
    QToolButton* add =
        header->addAction(u"addRecurring"_s, Icons::icon(Icons::add, colors().ink), RecurringPageText::addTitle);
    // this->add names the member coroutine, since add here is the local button.
    connect(add, &QToolButton::clicked, this, [this] { launchGuarded(this, this->add()); });
    m_rows = addScrollBody(4, QMargins(0, 8, 0, 24));
}

void RecurringPage::refresh() {
    // The old rows are dropped first, so refresh can run again at any time.
    clearRows(m_rows);
    Ledger& ledger = state().ledger();
    const QList<Recurring> rules = ledger.recurring().list(false);
    if (rules.isEmpty()) {
        auto* empty = Typo::label(RecurringPageText::empty, TypoRole::bodySmall, this, true);
        empty->setObjectName(u"recurringEmpty"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(24, 0, 24, 0);
        // The 120 px spacing sets the empty text down from the page's top edge.
        m_rows->addSpacing(120);
        m_rows->addWidget(empty);
        return;
    }
    // Read once for all rows, so every subtitle uses the same names.
    const NameBook names = NameBook::read(ledger);
    for (const Recurring& rule : rules) {
        auto* row = new ListRow(rule.name, recurringSubtitle(rule, names), this);
        row->setObjectName(u"recurringRow"_s);
        Typo::apply(row->titleLabel(), TypoRole::titleMedium);
        if (!rule.isActive) {
            // An inactive rule keeps its row and switch; only its title is greyed.
            Typo::tone(row->titleLabel(), Tone::muted); // greyed: the small body text's colour
        }
        auto* trailing = new QWidget(row);
        auto* line = new QHBoxLayout(trailing);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* amount = Typo::label(templateAmountText(rule.template_), TypoRole::titleMedium, trailing);
        amount->setObjectName(u"recurringAmount"_s);
        auto* active = new Switch(trailing);
        active->setObjectName(u"recurringActive"_s);
        active->setChecked(rule.isActive);
        line->addWidget(amount);
        line->addWidget(active);
        row->setTrailing(trailing);
        // The id is copied into the handler, so it stays valid after rule goes out of scope.
        const QString id = rule.id;
        // By the time clicked fires the switch has already flipped; on is its new state.
        connect(active, &Switch::clicked, this, [this, id](bool on) { guardUi(this, [&] { setActive(id, on); }); });
        // The rule is captured by value and copied again into remove, which needs its name and id
        // after awaiting.
        row->setLongPress([this, rule] { launchGuarded(this, remove(rule)); });
        m_rows->addWidget(row);
    }
}

void RecurringPage::setActive(const QString& id, bool active) {
    try {
        state().ledger().recurring().setActive(id, active);
    } catch (const NotFoundException& e) {
        snack(e.message()); // a sync removed it meanwhile
        return;
    }
    // Only a successful write notifies listeners.
    state().notifyListeners();
}

QCoro::Task<void> RecurringPage::remove(Recurring rule) {
    // The page may be deleted while the dialog is open; the QPointer then turns null.
    QPointer<RecurringPage> self = this;
    QCoro::Task<bool> asking =
        confirmDialog(this, RecurringPageText::deleteOpen + rule.name + RecurringPageText::deleteClose,
                      RecurringPageText::deleteNote, RecurringPageText::delete_, true);
    const bool confirmed = co_await std::move(asking);
    // Cancel, a deleted page or a closed page all end without writing.
    if (!confirmed || !self || self->isClosed()) {
        co_return;
    }
    try {
        state().ledger().recurring().delete_(rule.id);
    } catch (const NotFoundException& e) {
        snack(e.message());
        co_return;
    }
    state().notifyListeners();
}

QCoro::Task<void> RecurringPage::add() {
    Ledger& ledger = state().ledger();
    // Shared with the date button's handler, which may run only while the dialog is open.
    auto form = std::make_shared<BillForm>();
    // A today text not in yyyy-MM-dd form gives an invalid QDate.
    form->firstDue = QDate::fromString(state().today(), u"yyyy-MM-dd"_s);

    auto* dialog = new ActionDialog(this, RecurringPageText::addTitle);
    dialog->setObjectName(u"recurringDialog"_s);
    QVBoxLayout* column = dialog->body();
    QLineEdit* name =
        addTextField(column, u"recurringName"_s, RecurringPageText::nameLabel, RecurringPageText::nameHint);
    QLineEdit* amount = addTextField(column, u"recurringAmountField"_s, RecurringPageText::amountLabel);
    // Only a keyboard hint; the text is still parsed by Money::parse on confirm.
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* type = new SegmentedControl(dialog);
    type->setObjectName(u"recurringType"_s);
    type->addSegment(kSegmentExpense, RecurringPageText::expense);
    type->addSegment(kSegmentIncome, RecurringPageText::income);
    // Matches BillForm's default type, so the first fill lists expense categories.
    type->setCurrentId(kSegmentExpense);
    column->addWidget(type);
    QComboBox* category = addDropDown(column, u"recurringCategory"_s, RecurringPageText::categoryLabel);
    fillCategories(category, ledger, *form);
    QComboBox* account = addDropDown(column, u"recurringAccount"_s, RecurringPageText::accountLabel);
    // With no index set, the box shows the first account added.
    for (const Account& a : ledger.listAccounts(false)) {
        account->addItem(a.name, a.id);
    }
    QComboBox* frequency = addDropDown(column, u"recurringFrequency"_s, RecurringPageText::frequencyLabel);
    for (Frequency f : kFrequencies) {
        frequency->addItem(frequencyLabel(f), int(f));
    }
    // Monthly is the default, found by its int value.
    frequency->setCurrentIndex(frequency->findData(int(Frequency::monthly)));
    auto* due = new QPushButton(RecurringPageText::firstDue + dueDateText(form->firstDue), dialog);
    due->setObjectName(u"recurringFirstDue"_s);
    due->setProperty("variant", u"outlined"_s);
    column->addWidget(due);
    dialog->addOkCancel(RecurringPageText::add, RecurringPageText::cancel);
    name->setFocus();

    // Bound to dialog as context, these handlers disconnect when the dialog is destroyed; ledger
    // is captured by reference and must outlive the dialog.
    connect(type, &SegmentedControl::idClicked, dialog, [&ledger, form, category](int id) {
        form->type = id == kSegmentIncome ? TransactionType::income : TransactionType::expense;
        fillCategories(category, ledger, *form);
    });
    // activated fires only on a user pick; chosenId reads the box's current id then.
    connect(category, &QComboBox::activated, dialog, [form, category] { form->categoryId = chosenId(category); });
    // The date coroutine may resume after the button is gone; the QPointer lets it check.
    QPointer<QPushButton> dueButton = due;
    connect(due, &QPushButton::clicked, dialog, [dialog, form, dueButton] {
        // The coroutine lambda captures nothing and takes form and button as parameters, which its
        // frame copies, so it does not depend on the click handler's captures after that handler
        // returns.
        launchGuarded(
            dialog,
            [](QWidget* parent, std::shared_ptr<BillForm> form, QPointer<QPushButton> button) -> QCoro::Task<void> {
                QCoro::Task<std::optional<QDate>> picking =
                    pickDate(parent, RecurringPageText::firstDue.trimmed(), form->firstDue,
                             QDate::fromString(RecurringPageText::earliestDue, u"yyyy-MM-dd"_s),
                             QDate::fromString(RecurringPageText::latestDue, u"yyyy-MM-dd"_s));
                const std::optional<QDate> picked = co_await std::move(picking);
                // A cancelled pick, or a button already gone, leaves the form's date and the
                // button text unchanged.
                if (picked && button) {
                    form->firstDue = *picked;
                    button->setText(RecurringPageText::firstDue + dueDateText(*picked));
                }
            }(dialog, form, dueButton));
    });

    // runForm resolves to false when the dialog is not confirmed.
    QCoro::Task<bool> answering = runForm(dialog, this);
    if (!co_await std::move(answering)) {
        co_return;
    }
    NewRecurring rule;
    // The first due date is stored as yyyy-MM-dd text.
    rule.firstDue = dueDateText(form->firstDue);
    rule.frequency = Frequency(frequency->currentData().toInt());
    rule.name = trimmed(name->text());
    const std::optional<QString> accountId = chosenId(account);
    // Any Error thrown while building the template or creating the rule is shown as a snack, and
    // nothing is generated.
    try {
        Json templ = Json::object();
        templ["type"] = toStd(dbName(form->type));
        // The trimmed text is parsed in the default currency, and its minor-unit amount goes into
        // the template.
        templ["amount_minor"] = Money::parse(trimmed(amount->text()), AppText::defaultCurrency).amountMinor();
        templ["currency"] = toStd(AppText::defaultCurrency);
        templ["account_id"] = idOrNull(accountId);
        templ["category_id"] = idOrNull(form->categoryId);
        // The description copies the trimmed name.
        templ["description"] = toStd(rule.name);
        rule.template_ = std::move(templ);
        ledger.recurring().create(rule);
    } catch (const Error& e) {
        snack(e.toString());
        co_return;
    }
    // generateRecurring returns a count; only a count of 0 makes this method notify the listeners.
    if (state().generateRecurring() == 0) {
        state().notifyListeners();
    }
}

} // namespace tavrin
