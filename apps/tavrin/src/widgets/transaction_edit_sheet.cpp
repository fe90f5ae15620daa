/*
 * Builds the form that edits one stored transaction and the bottom sheet that hosts it. The form
 * keeps its own copies of type, category, accounts, date and time. It fills the category and
 * account boxes from the ledger, and fills them again on every state change. On save, patch()
 * compares the form with the transaction it was built from and returns only the keys that differ.
 * showTransactionEditSheet writes that patch through AppState::updateTransaction, then closes the
 * sheet and reports whether anything was saved.
 */
#include "tavrin/widgets/transaction_edit_sheet.h"

#include "common/errors.h"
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
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/time_picker.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The earliest day the date picker offers.
const QDate kFirstDate(2000, 1, 1);

// A missing id becomes JSON null, so the patch clears that field instead of leaving it out.
Json idJson(const std::optional<QString>& id) {
    return id ? Json(toStd(*id)) : Json(nullptr);
}

// Empty text becomes null, so clearing a field removes the stored value instead of storing an
// empty string.
Json textOrNull(const QString& text) {
    return text.isEmpty() ? Json(nullptr) : Json(toStd(text));
}

// A stored row without postings (a bad synced record) has no amount or account; the form then starts empty there.
template <typename T, typename F> std::optional<T> orNone(F read) {
    // Only Error is turned into none. Any other exception still reaches the caller.
    try {
        return read();
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

TransactionEditForm::TransactionEditForm(AppState& state, const Transaction& transaction, QWidget* parent)
    : QWidget(parent), m_state(state), m_tx(transaction), m_type(dbName(transaction.type)),
      m_category(transaction.categoryId) {
    setObjectName(u"transactionEditForm"_s);
    // A row that cannot give an account leaves m_account empty, so no account is selected at
    // first.
    m_account = orNone<QString>([this] { return m_tx.accountId(); });
    // toAccountId yields an optional. orNone wraps it once more, and value_or flattens it, so a
    // throw and a missing target both give none.
    m_target = orNone<std::optional<QString>>([this] { return m_tx.toAccountId(); }).value_or(std::nullopt);
    const QDateTime wall = m_tx.occurredAt.wall();
    m_date = wall.date();
    // The form holds minutes only. The recorded seconds are kept unless the user picks another
    // date or time (see patch).
    m_time = QTime(wall.time().hour(), wall.time().minute());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Refunds and adjustments get no type control, so their m_type never changes.
    if (m_tx.type != TransactionType::refund && m_tx.type != TransactionType::adjustment) {
        m_typeControl = new SegmentedControl(this);
        m_typeControl->setObjectName(u"txType"_s);
        m_typeControl->addSegment(expenseSegment, TransactionSheetText::expense);
        m_typeControl->addSegment(incomeSegment, TransactionSheetText::income);
        m_typeControl->addSegment(transferSegment, TransactionSheetText::transfer);
        // Any type other than income or transfer shows as the expense segment.
        m_typeControl->setCurrentId(m_tx.type == TransactionType::income     ? incomeSegment
                                    : m_tx.type == TransactionType::transfer ? transferSegment
                                                                             : expenseSegment);
        connect(m_typeControl, &SegmentedControl::idClicked, this,
                [this](int id) { guardUi(this, [this, id] { chooseType(id); }); });
        column->addWidget(m_typeControl);
    }

    m_amount = new QLineEdit(this);
    m_amount->setObjectName(u"txAmount"_s);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    prepareAmountField(m_amount, m_tx.currency);
    // An amount that cannot be read leaves the field empty, and saving then needs a typed amount.
    if (const std::optional<qint64> minor = orNone<qint64>([this] { return m_tx.amountMinor(); })) {
        m_amount->setText(amountFieldText(*minor, m_tx.currency));
    }
    column->addWidget(labelledField(SheetText::amountPrefix + m_tx.currency + SheetText::amountSuffix, m_amount, this));

    m_categoryBox = idComboBox(u"txCategory"_s, this);
    // activated fires only on a user's choice, not when refresh() clears and refills the box. The
    // held id therefore survives refills.
    connect(m_categoryBox, &QComboBox::activated, this, [this](int index) { m_category = idAt(m_categoryBox, index); });
    m_categoryBlock = labelledField(SheetText::category, m_categoryBox, this);
    column->addWidget(m_categoryBlock);

    m_accountBox = idComboBox(u"txAccount"_s, this);
    connect(m_accountBox, &QComboBox::activated, this, [this](int index) { m_account = idAt(m_accountBox, index); });
    column->addWidget(labelledField(SheetText::account, m_accountBox, this));

    m_targetBox = idComboBox(u"txTargetAccount"_s, this);
    connect(m_targetBox, &QComboBox::activated, this, [this](int index) { m_target = idAt(m_targetBox, index); });
    m_targetBlock = labelledField(SheetText::targetAccount, m_targetBox, this);
    column->addWidget(m_targetBlock);

    auto* when = new QHBoxLayout;
    when->setSpacing(8);
    m_dateButton = new QPushButton(this);
    m_dateButton->setObjectName(u"txDate"_s);
    m_dateButton->setProperty("variant", u"outlined"_s);
    m_timeButton = new QPushButton(this);
    m_timeButton->setObjectName(u"txTime"_s);
    m_timeButton->setProperty("variant", u"outlined"_s);
    when->addWidget(m_dateButton, 1);
    when->addWidget(m_timeButton, 1);
    column->addLayout(when);
    // launchGuarded runs the picker coroutine without blocking the click handler.
    connect(m_dateButton, &QPushButton::clicked, this, [this] { launchGuarded(this, chooseDate()); });
    connect(m_timeButton, &QPushButton::clicked, this, [this] { launchGuarded(this, chooseTime()); });

    m_merchant = new QLineEdit(m_tx.merchant.value_or(QString()), this);
    m_merchant->setObjectName(u"txMerchant"_s);
    column->addWidget(labelledField(TransactionSheetText::merchant, m_merchant, this));
    m_description = new QLineEdit(m_tx.description.value_or(QString()), this);
    m_description->setObjectName(u"txDescription"_s);
    column->addWidget(labelledField(SheetText::description, m_description, this));

    m_save = new QPushButton(TransactionSheetText::save, this);
    m_save->setObjectName(u"txSave"_s);
    m_save->setMinimumHeight(40);
    // Save only emits the signal. Reading and writing the patch happens in
    // showTransactionEditSheet.
    connect(m_save, &QPushButton::clicked, this, &TransactionEditForm::saveRequested);
    column->addSpacing(4);
    column->addWidget(m_save);

    showWhen();
    // refresh() runs once now and again on each state announcement. Each run refills the lists and
    // reselects the held ids.
    refresh();
    redrawOnChange(this, m_state, [this] { refresh(); });
}

bool TransactionEditForm::hasCategory() const {
    // Only expense and income carry a category. Transfers, refunds and adjustments carry none.
    return m_type == dbName(TransactionType::expense) || m_type == dbName(TransactionType::income);
}

bool TransactionEditForm::isTransfer() const {
    return m_type == dbName(TransactionType::transfer);
}

QDate TransactionEditForm::firstDate() const {
    return kFirstDate;
}

QDate TransactionEditForm::lastDate() const {
    // The ledger's clock plus 24 hours, as a local date. In practice this allows picking up to
    // tomorrow.
    return m_state.ledger().clock()().addSecs(24 * 3600).toLocalTime().date();
}

void TransactionEditForm::refresh() {
    // The blocks are hidden rather than removed, so switching the type back shows them again with
    // their boxes intact.
    m_categoryBlock->setVisible(hasCategory());
    m_targetBlock->setVisible(isTransfer());
    if (QLabel* label = fieldLabelOf(m_accountBox)) {
        // For transfers, the account box is relabelled as the source account.
        label->setText(isTransfer() ? SheetText::sourceAccount : SheetText::account);
    }
    if (hasCategory()) {
        fillCategories();
    }
    fillAccounts();
}

void TransactionEditForm::fillCategories() {
    const CategoryKind kind = m_type == dbName(TransactionType::income) ? CategoryKind::income : CategoryKind::expense;
    const QList<Category> categories = m_state.ledger().listCategories(kind);
    // A held category that is not among this kind is dropped. For example, switching from expense
    // to income with an expense category chosen leaves no category, and patch() then writes null.
    if (m_category &&
        std::none_of(categories.begin(), categories.end(), [this](const Category& c) { return c.id == *m_category; })) {
        m_category.reset();
    }
    m_categoryBox->clear();
    for (const Category& category : categories) {
        // Child categories are indented under their parent, in the order the ledger lists them.
        m_categoryBox->addItem(category.parentId ? TransactionSheetText::childIndent + category.name : category.name,
                               category.id);
    }
    selectId(m_categoryBox, m_category);
}

void TransactionEditForm::fillAccounts() {
    m_accountBox->clear();
    m_targetBox->clear();
    for (const Account& account : m_state.ledger().listAccounts(true)) {
        // Only accounts in the transaction's currency are offered, because the amount is entered
        // in that currency.
        if (account.currency != m_tx.currency) {
            continue;
        }
        // Archived accounts are marked only in the source box. The target box shows the plain
        // name.
        m_accountBox->addItem(account.isArchived ? account.name + TransactionSheetText::archivedSuffix : account.name,
                              account.id);
        m_targetBox->addItem(account.name, account.id);
    }
    selectId(m_accountBox, m_account);
    selectId(m_targetBox, m_target);
}

void TransactionEditForm::showWhen() {
    m_dateButton->setText(m_date.toString(u"yyyy-MM-dd"_s));
    m_timeButton->setText(m_time.toString(u"HH:mm"_s));
}

void TransactionEditForm::chooseType(int segment) {
    // Any segment id other than income or transfer maps to expense.
    m_type = segment == incomeSegment     ? dbName(TransactionType::income)
             : segment == transferSegment ? dbName(TransactionType::transfer)
                                          : dbName(TransactionType::expense);
    refresh();
}

QCoro::Task<void> TransactionEditForm::chooseDate() {
    // The form may be destroyed while the picker is open. self is checked after the co_await,
    // before any member is touched.
    QPointer<TransactionEditForm> self(this);
    QString title = TransactionSheetText::pickDate;
    const std::optional<QDate> picked = co_await pickDate(window(), std::move(title), m_date, firstDate(), lastDate());
    if (!self || !picked) {
        co_return;
    }
    m_date = *picked;
    // The flag is set even when the same date is picked again. patch() still compares the values
    // before writing the time.
    m_whenChosen = true;
    showWhen();
}

QCoro::Task<void> TransactionEditForm::chooseTime() {
    QPointer<TransactionEditForm> self(this);
    QString title = TransactionSheetText::pickTime;
    const std::optional<QTime> picked = co_await pickTime(window(), std::move(title), m_time);
    if (!self || !picked) {
        co_return;
    }
    // Seconds are dropped here as well, so the form only ever holds hours and minutes.
    m_time = QTime(picked->hour(), picked->minute());
    m_whenChosen = true;
    showWhen();
}

std::optional<Json> TransactionEditForm::patch() {
    const std::optional<qint64> amount = readAmountField(m_amount->text(), m_tx.currency);
    // An amount that cannot be read stops the save before any key is built. The caller sees none
    // and leaves the sheet open.
    if (!amount) {
        showSnack(this, SheetText::badAmount);
        return std::nullopt;
    }
    Json patch = Json::object();
    const auto put = [&patch](const QString& key, Json value) { patch[toStd(key)] = std::move(value); };

    // A stored amount that cannot be read compares as -1, so any other typed amount is written.
    if (*amount != orNone<qint64>([this] { return m_tx.amountMinor(); }).value_or(-1)) {
        put(PayloadKey::amountMinor, *amount);
    }
    if (m_type != dbName(m_tx.type)) {
        put(PayloadKey::type, toStd(m_type));
        // A type change clears the field the new type has no use for. Going to transfer nulls
        // categoryId, and any other new type nulls toAccountId. A category or target chosen below
        // can then overwrite that null.
        put(isTransfer() ? PayloadKey::categoryId : PayloadKey::toAccountId, nullptr);
    }
    // Category is compared only when the type has one. A hidden, stale m_category is never
    // written.
    if (hasCategory() && m_category != m_tx.categoryId) {
        put(PayloadKey::categoryId, idJson(m_category));
    }
    const std::optional<QString> storedAccount = orNone<QString>([this] { return m_tx.accountId(); });
    // The stored account is read the same way as in the constructor, so a row without postings
    // compares as none.
    if (m_account != storedAccount) {
        put(PayloadKey::accountId, idJson(m_account));
    }
    const std::optional<QString> storedTarget =
        orNone<std::optional<QString>>([this] { return m_tx.toAccountId(); }).value_or(std::nullopt);
    // The target is written only for transfers.
    if (isTransfer() && m_target != storedTarget) {
        put(PayloadKey::toAccountId, idJson(m_target));
    }
    // The recorded instant and offset stay, seconds included, unless the user picked another date or time; a
    // picked one is read at the transaction's own offset.
    const QDateTime wall = m_tx.occurredAt.wall();
    if (m_whenChosen &&
        (m_date != wall.date() || m_time.hour() != wall.time().hour() || m_time.minute() != wall.time().minute())) {
        const int offset = m_tx.occurredAt.offsetMinutes();
        // The picked wall time is treated as UTC and shifted back by the offset. With offset +120
        // minutes, a pick of 10:15 gives 08:15 UTC stored with offset 120.
        const OccurredAt chosen(QDateTime(m_date, m_time, Qt::UTC).addSecs(-qint64(offset) * 60), offset);
        // The serialised form is compared, so a rebuilt instant that prints the same is not
        // written.
        if (chosen.toIso8601String() != m_tx.occurredAt.toIso8601String()) {
            put(PayloadKey::occurredAt, toStd(chosen.toIso8601String()));
        }
    }
    // Text is compared after trimming. A merchant of only spaces becomes empty, which writes null
    // when the stored merchant had text.
    const QString merchant = trimmed(m_merchant->text());
    if (merchant != m_tx.merchant.value_or(QString())) {
        put(PayloadKey::merchant, textOrNull(merchant));
    }
    const QString description = trimmed(m_description->text());
    if (description != m_tx.description.value_or(QString())) {
        put(PayloadKey::description, textOrNull(description));
    }
    return patch;
}

QCoro::Task<bool> showTransactionEditSheet(AppState& state, QWidget* context, Transaction transaction) {
    QWidget* host = context != nullptr ? context->window() : nullptr;
    // The sheet is parented to the context's window, or to nothing when no context is given.
    auto* sheet = new BottomSheet(host, TransactionSheetText::title);
    sheet->setObjectName(u"transactionEditSheet"_s);
    auto* form = new TransactionEditForm(state, transaction, sheet);
    sheet->body()->addWidget(form);
    // The flag is shared with the save handler, which sets it. The coroutine reads it after the
    // sheet closes.
    auto saved = std::make_shared<bool>(false);
    // The id is copied so the handler does not refer to the coroutine's transaction parameter.
    const QString id = transaction.id;
    QObject::connect(form, &TransactionEditForm::saveRequested, sheet, [&state, sheet, form, saved, id] {
        guardUi(form, [&] {
            const std::optional<Json> patch = form->patch();
            if (!patch) {
                return;
            }
            if (patch->empty()) {
                // An empty patch closes the sheet as dismissed, so the task completes with false.
                sheet->reject(); // nothing differed: nothing is written
                return;
            }
            try {
                // A LedgerException leaves the sheet open with the ledger's message. Other
                // exceptions go on to guardUi.
                state.updateTransaction(id, *patch);
            } catch (const LedgerException& e) {
                showSnack(form, e.message()); // the form stays as it was
                return;
            }
            *saved = true;
            sheet->accept();
        });
    });
    // Waits until the sheet is accepted or rejected.
    co_await runOnce(sheet);
    co_return *saved;
}

QCoro::Task<bool> showTransactionEditSheet(QWidget* context, Transaction transaction) {
    // The AppState is the one found above context through AppScope.
    return showTransactionEditSheet(AppScope::of(context), context, std::move(transaction));
}

} // namespace tavrin
