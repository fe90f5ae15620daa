/*
 * Edits a draft's payload in a bottom sheet and reports only the fields the user changed.
 * DraftEditForm reads type, currency, ids, amount and description from the payload once. It builds
 * a category box only for expense and income and a target-account box only for transfers, and
 * refills its boxes from the ledger on every state change. edits() compares the widgets with the
 * stored payload and returns the keys that differ. showDraftEditSheet puts the form in a sheet,
 * runs the optional commit on confirm, and yields the edits, or nothing when the sheet closes
 * without a successful confirm.
 */
#include "tavrin/widgets/draft_edit_sheet.h"

#include "common/text.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/models/ledger_exception.h"
#include "tavrin/app_state.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/amount_field.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/edit_texts.h"
#include "tavrin/widgets/form_rows.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/payload_entries.h"
#include "tavrin/widgets/snack_host.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Whether the payload's entry under key stands for the id (absent and null stand for none).
bool sameId(const Json& payload, const QString& key, const std::optional<QString>& id) {
    // An entry that is neither null nor a string matches nothing, not even none, so it always
    // counts as changed.
    const Json* value = payloadEntry(payload, key);
    if (value == nullptr || value->is_null()) {
        return !id;
    }
    return value->is_string() && id && fromStd(value->get<std::string>()) == *id;
}

Json idJson(const std::optional<QString>& id) {
    // A chosen id is written as a string and none as JSON null, so the edit clears the entry.
    return id ? Json(toStd(*id)) : Json(nullptr);
}

// The new category's name from the dialog: the trimmed text, none when cancelled.
QCoro::Task<std::optional<QString>> askCategoryName(QWidget* parent, QString title) {
    auto* dialog = new ActionDialog(parent, title);
    dialog->setObjectName(u"newCategoryDialog"_s);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(u"dialogInput"_s);
    field->setPlaceholderText(DraftSheetText::categoryNameHint);
    dialog->body()->addWidget(field);
    dialog->addOkCancel(DraftSheetText::create, DraftSheetText::cancel);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    // Focus is set only after the dialog is shown, from a zero timer tied to the field, so it does
    // not fire once the field is gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    // The dialog may be destroyed while the coroutine waits. The guard tells whether the field can
    // still be read and whether the dialog still needs deleting.
    QPointer<ActionDialog> guard(dialog);
    const int result = co_await dialog->run();
    std::optional<QString> name;
    if (guard) {
        if (result == QDialog::Accepted) {
            // Accepting with a blank field gives an empty name, which createCategory ignores.
            name = trimmed(field->text());
        }
        guard->deleteLater();
    }
    co_return name;
}

} // namespace

DraftEditForm::DraftEditForm(AppState& state, const Draft& draft, QWidget* parent)
    : QWidget(parent), m_state(state), m_payload(draft.payload.is_object() ? draft.payload : Json::object()) {
    setObjectName(u"draftEditForm"_s);
    m_type = payloadText(m_payload, PayloadKey::type).value_or(dbName(TransactionType::expense));
    m_currency = payloadText(m_payload, PayloadKey::currency).value_or(AppText::defaultCurrency);
    // An empty id text counts as none, the same as an absent one.
    auto idOf = [this](const QString& key) -> std::optional<QString> {
        std::optional<QString> id = payloadText(m_payload, key);
        return id && !id->isEmpty() ? id : std::nullopt;
    };
    m_category = idOf(PayloadKey::categoryId);
    m_account = idOf(PayloadKey::accountId);
    m_target = idOf(PayloadKey::toAccountId);
    const bool transfer = m_type == dbName(TransactionType::transfer);
    // Only expense and income get a category box, and only transfers get a target box. Any other
    // type shows just amount, account and description.
    const bool hasCategory = m_type == dbName(TransactionType::expense) || m_type == dbName(TransactionType::income);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_amount = new QLineEdit(this);
    m_amount->setObjectName(u"draftAmount"_s);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    prepareAmountField(m_amount, m_currency);
    if (const std::optional<qint64> minor = payloadInteger(m_payload, PayloadKey::amountMinor)) {
        // The amount is shown only when the payload holds an integer; otherwise the field starts
        // empty.
        m_amount->setText(amountFieldText(*minor, m_currency));
    }
    column->addWidget(labelledField(SheetText::amountPrefix + m_currency + SheetText::amountSuffix, m_amount, this));

    if (hasCategory) {
        m_categoryBox = idComboBox(u"draftCategory"_s, this);
        connect(m_categoryBox, &QComboBox::activated, this,
                [this](int index) { guardUi(this, [this, index] { categoryActivated(index); }); });
        column->addWidget(labelledField(SheetText::category, m_categoryBox, this));
    }

    m_accountBox = idComboBox(u"draftAccount"_s, this);
    // An account choice stores its id at once. The category box goes through categoryActivated
    // instead, because of its new-category item.
    connect(m_accountBox, &QComboBox::activated, this, [this](int index) { m_account = idAt(m_accountBox, index); });
    column->addWidget(labelledField(transfer ? SheetText::sourceAccount : SheetText::account, m_accountBox, this));

    if (transfer) {
        m_targetBox = idComboBox(u"draftTargetAccount"_s, this);
        connect(m_targetBox, &QComboBox::activated, this, [this](int index) { m_target = idAt(m_targetBox, index); });
        column->addWidget(labelledField(SheetText::targetAccount, m_targetBox, this));
    }

    m_description = new QLineEdit(this);
    m_description->setObjectName(u"draftDescription"_s);
    m_description->setText(payloadText(m_payload, PayloadKey::description).value_or(QString()));
    column->addWidget(labelledField(SheetText::description, m_description, this));

    m_confirm = new QPushButton(DraftSheetText::confirm, this);
    m_confirm->setObjectName(u"draftSheetConfirm"_s);
    m_confirm->setMinimumHeight(40);
    connect(m_confirm, &QPushButton::clicked, this, &DraftEditForm::confirmed);
    column->addSpacing(4);
    column->addWidget(m_confirm);

    // First fill. The ids read from the payload are the starting choices.
    refresh();
    // The lists are read again after every change the state announces.
    redrawOnChange(this, m_state, [this] { refresh(); });
}

void DraftEditForm::refresh() {
    if (m_categoryBox != nullptr) {
        fillCategories();
    }
    fillAccounts(m_accountBox, m_account);
    if (m_targetBox != nullptr) {
        fillAccounts(m_targetBox, m_target);
    }
}

void DraftEditForm::fillCategories() {
    // Only expense and income reach here, so every type but income lists expense categories.
    const CategoryKind kind = m_type == dbName(TransactionType::income) ? CategoryKind::income : CategoryKind::expense;
    const QList<Category> categories = m_state.ledger().listCategories(kind);
    // A chosen category of the other kind, or one that no longer exists, counts as none.
    if (m_category &&
        std::none_of(categories.begin(), categories.end(), [this](const Category& c) { return c.id == *m_category; })) {
        m_category.reset();
    }
    m_categoryBox->clear();
    for (const Category& category : categories) {
        m_categoryBox->addItem(category.name, category.id);
    }
    // The new-category item always comes last, after the real categories, with the value
    // categoryActivated looks for.
    m_categoryBox->addItem(DraftSheetText::newCategoryItem, DraftSheetText::newCategoryValue);
    selectId(m_categoryBox, m_category);
}

void DraftEditForm::fillAccounts(QComboBox* box, const std::optional<QString>& chosen) {
    box->clear();
    // The account box is rebuilt from scratch on every refresh. Unlike the category, the stored
    // choice is not checked against the list here.
    for (const Account& account : m_state.ledger().listAccounts(false)) {
        box->addItem(account.name, account.id);
    }
    selectId(box, chosen);
}

void DraftEditForm::categoryActivated(int index) {
    const std::optional<QString> id = idAt(m_categoryBox, index);
    // The new-category item never becomes the chosen category.
    if (id && *id == DraftSheetText::newCategoryValue) {
        selectId(m_categoryBox, m_category); // the earlier choice stays shown while the dialog asks
        // m_asking keeps a second name dialog from opening while one is up.
        if (!m_asking) {
            launchGuarded(this, createCategory());
        }
        return;
    }
    m_category = id;
}

QCoro::Task<void> DraftEditForm::createCategory() {
    m_asking = true;
    QPointer<DraftEditForm> self(this);
    const bool income = m_type == dbName(TransactionType::income);
    QString title = income ? DraftSheetText::newIncomeCategory : DraftSheetText::newExpenseCategory;
    const std::optional<QString> name = co_await askCategoryName(window(), std::move(title));
    // The form may be destroyed while the dialog is open. In that case nothing of it is touched,
    // m_asking included.
    if (!self) {
        co_return;
    }
    m_asking = false;
    // Both a cancelled dialog and an empty name end here without a message.
    if (!name || name->isEmpty()) {
        co_return;
    }
    try {
        const Category made = m_state.addCategory(income ? CategoryKind::income : CategoryKind::expense, *name);
        // The guard is checked again after addCategory, before the form is touched.
        if (self) {
            m_category = made.id;
            // The refill lists the new category and selects it.
            refresh();
        }
    } catch (const LedgerException& e) {
        if (self) {
            showSnack(this, e.message());
        }
    }
}

std::optional<Json> DraftEditForm::edits() {
    const std::optional<qint64> amount = readAmountField(m_amount->text(), m_currency);
    if (!amount) {
        // Returning nothing tells the confirm handler to keep the sheet open.
        showSnack(this, SheetText::badAmount);
        return std::nullopt;
    }
    Json edits = Json::object();
    const std::optional<qint64> stored = payloadInteger(m_payload, PayloadKey::amountMinor);
    // Example: stored 285 with a field reading back 285 adds no amount key; reading 300 adds the
    // key with 300. A payload without an integer amount always gets the key.
    if (!stored || *stored != *amount) {
        edits[toStd(PayloadKey::amountMinor)] = *amount;
    }
    // Category and target are only compared when their boxes exist, so a type without them never
    // edits those entries.
    if (m_categoryBox != nullptr && !sameId(m_payload, PayloadKey::categoryId, m_category)) {
        edits[toStd(PayloadKey::categoryId)] = idJson(m_category);
    }
    if (!sameId(m_payload, PayloadKey::accountId, m_account)) {
        edits[toStd(PayloadKey::accountId)] = idJson(m_account);
    }
    if (m_targetBox != nullptr && !sameId(m_payload, PayloadKey::toAccountId, m_target)) {
        edits[toStd(PayloadKey::toAccountId)] = idJson(m_target);
    }
    const QString description = trimmed(m_description->text());
    // Only the trimmed text is compared and written, so surrounding spaces typed around an
    // unchanged text make no edit.
    if (description != payloadText(m_payload, PayloadKey::description).value_or(QString())) {
        edits[toStd(PayloadKey::description)] = toStd(description); // an emptied one stays an empty text
    }
    return edits;
}

QCoro::Task<std::optional<Json>> showDraftEditSheet(AppState& state, QWidget* context, Draft draft,
                                                    DraftCommitFn commit) {
    // Without a context the sheet has no parent window, and place() then leaves its geometry
    // alone.
    QWidget* host = context != nullptr ? context->window() : nullptr;
    auto* sheet = new BottomSheet(host);
    sheet->setObjectName(u"draftEditSheet"_s);
    auto* form = new DraftEditForm(state, draft, sheet);
    sheet->body()->addWidget(form);
    // Shared by the confirm handler and this coroutine. It stays empty unless a confirm gets valid
    // edits through the commit.
    auto result = std::make_shared<std::optional<Json>>();
    QObject::connect(form, &DraftEditForm::confirmed, sheet, [sheet, form, result, commit] {
        guardUi(form, [&] {
            std::optional<Json> edits = form->edits();
            if (!edits) {
                return;
            }
            // With no commit function, the edits are only returned.
            if (commit) {
                try {
                    commit(*edits);
                } catch (const LedgerException& e) {
                    showSnack(form, e.message()); // the sheet stays open with what the user typed
                    return;
                }
            }
            *result = std::move(edits);
            // The sheet is accepted only after the edits are stored and the commit has succeeded.
            sheet->accept();
        });
    });
    co_await runOnce(sheet);
    // An empty optional when the sheet closed without a successful confirm.
    co_return *result;
}

QCoro::Task<std::optional<Json>> showDraftEditSheet(QWidget* context, Draft draft, DraftCommitFn commit) {
    // The state comes from the AppScope found at the context widget.
    return showDraftEditSheet(AppScope::of(context), context, std::move(draft), std::move(commit));
}

} // namespace tavrin
