/*
 * Shows a ledger transaction as a list row. On click, it opens a bottom sheet with the
 * transaction's details and edit and void actions. TransactionTile keeps its own copy of the
 * transaction and passes it to showTransactionDetail, which builds the sheet from detailRows and
 * awaits it. The edit and void buttons each launch a guarded coroutine that closes the sheet on
 * success, with askVoidReason supplying the reason for a void. A QPointer to the sheet is checked
 * at each step after an await.
 */
#include "tavrin/pages/transaction_tile.h"

#include "common/text.h"
#include "ledger_core/models/ledger_exception.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/transaction_edit_sheet.h"
#include "tavrin/widgets/typo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The width of the detail sheet's label column.
constexpr int kDetailLabelWidth = 72;

QList<std::pair<QString, QString>> detailRows(const Transaction& tx, const NameBook& names) {
    // Rows come in a fixed order: type; category except for transfers; account, shown as source
    // and target for transfers; time; merchant and description only when set; then source.
    QList<std::pair<QString, QString>> rows;
    rows.append({RecordsText::labelType, typeLabel(dbName(tx.type))});
    const bool transfer = tx.type == TransactionType::transfer;
    if (!transfer) {
        rows.append({RecordsText::labelCategory, names.category(tx.categoryId)});
    }
    rows.append({RecordsText::labelAccount,
                 transfer ? names.account(sourceAccountOf(tx)) + RecordsText::arrow + names.account(targetAccountOf(tx))
                          : names.account(sourceAccountOf(tx))});
    rows.append({RecordsText::labelTime, detailTime(tx)});
    if (tx.merchant) {
        rows.append({RecordsText::labelMerchant, *tx.merchant});
    }
    if (tx.description) {
        rows.append({RecordsText::labelDescription, *tx.description});
    }
    rows.append({RecordsText::labelSource, sourceLabel(tx.source)});
    return rows;
}

// Asks for the reason of a void; none when cancelled.
QCoro::Task<std::optional<QString>> askVoidReason(QWidget* parent) {
    auto* dialog = new ActionDialog(parent, RecordsText::voidTitle);
    dialog->setObjectName(u"voidDialog"_s);
    auto* label = Typo::label(RecordsText::voidReasonLabel, TypoRole::bodySmall, dialog);
    // The field starts with the default reason, so accepting it unchanged voids with that reason.
    auto* field = new QLineEdit(RecordsText::voidDefaultReason, dialog);
    field->setObjectName(u"voidReason"_s);
    dialog->body()->addWidget(label);
    dialog->body()->addWidget(field);
    dialog->addOkCancel(RecordsText::void_, RecordsText::cancel, true);
    QPointer<ActionDialog> open = dialog;
    const int result = co_await dialog->run();
    // A dialog deleted while it was open counts as cancelled.
    if (!open) {
        co_return std::nullopt;
    }
    open->deleteLater();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    // The text is returned untrimmed, and the caller trims it.
    co_return field->text();
}

} // namespace

TransactionTile::TransactionTile(const Transaction& transaction, const NameBook& names, QWidget* parent)
    : ListRow(tileTitle(transaction, names), tileSubtitle(transaction, names), parent), m_transaction(transaction) {
    setObjectName(u"transactionTile"_s);
    m_amount = setTrailingText(signedAmountText(transaction), amountColor(this, dbName(transaction.type)));
    Typo::apply(m_amount, TypoRole::titleMedium);
    connect(this, &ListRow::clicked, this, [this] { launchGuarded(this, showTransactionDetail(this, m_transaction)); });
}

// tx is taken by value so the coroutine frame keeps its own copy across the awaits.
QCoro::Task<void> showTransactionDetail(QWidget* context, Transaction tx) {
    AppState& state = AppScope::of(context);
    const NameBook names = NameBook::read(state.ledger());
    QWidget* window = context->window();

    // The sheet is parented to the top-level window rather than to context.
    auto* sheet = new BottomSheet(window);
    sheet->setObjectName(u"detailSheet"_s);
    // alive becomes null if the sheet is destroyed, which the button handlers and the final
    // cleanup check.
    QPointer<BottomSheet> alive = sheet;

    auto* amount = Typo::label(signedAmountText(tx), TypoRole::headlineLarge, sheet);
    amount->setObjectName(u"detailAmount"_s);
    amount->setStyleSheet(u"color: %1;"_s.arg(amountColor(sheet, dbName(tx.type)).name(QColor::HexArgb)));
    sheet->body()->addWidget(amount);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // The first column's minimum width matches the labels' fixed width, and column 1 takes the
    // rest.
    grid->setColumnMinimumWidth(0, kDetailLabelWidth);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [label, value] : detailRows(tx, names)) {
        auto* name = Typo::label(label, TypoRole::bodySmall, sheet);
        name->setFixedWidth(kDetailLabelWidth);
        name->setContentsMargins(0, 2, 0, 0); // on the value's first line
        auto* text = Typo::label(value, TypoRole::bodyMedium, sheet, true);
        text->setObjectName(u"detailValue"_s);
        grid->addWidget(name, row, 0, Qt::AlignTop);
        grid->addWidget(text, row, 1);
        ++row;
    }
    sheet->body()->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto* edit = new QPushButton(RecordsText::edit, sheet);
    edit->setObjectName(u"detailEdit"_s);
    edit->setProperty("variant", u"text"_s);
    auto* void_ = new QPushButton(RecordsText::void_, sheet);
    void_->setObjectName(u"detailVoid"_s);
    void_->setProperty("variant", u"text"_s);
    void_->setStyleSheet(u"color: %1;"_s.arg(TavrinColors::of(sheet).danger.name(QColor::HexArgb)));
    buttons->addWidget(edit);
    buttons->addStretch(1);
    buttons->addWidget(void_);
    sheet->body()->addLayout(buttons);

    QObject::connect(edit, &QPushButton::clicked, sheet, [alive, tx] {
        // The coroutine is a lambda invoked at once that takes sheet and tx as parameters.
        // Parameters are copied into the coroutine frame, whereas captures would live in a
        // temporary closure that is gone after the first suspension.
        launchGuarded(alive, [](QPointer<BottomSheet> sheet, Transaction tx) -> QCoro::Task<void> {
            QCoro::Task<bool> editing = showTransactionEditSheet(sheet, tx);
            const bool saved = co_await std::move(editing);
            // The sheet closes only after a save, and only if it still exists and is visible.
            if (saved && sheet && sheet->isVisible()) {
                sheet->accept();
            }
        }(alive, tx));
    });
    QObject::connect(void_, &QPushButton::clicked, sheet, [alive, tx, &state] {
        launchGuarded(alive, [](QPointer<BottomSheet> sheet, Transaction tx, AppState& state) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> asking = askVoidReason(sheet);
            const std::optional<QString> typed = co_await std::move(asking);
            // A cancelled reason dialog, or a sheet destroyed or hidden in the meantime, leaves
            // everything as it is.
            if (!typed || !sheet || !sheet->isVisible()) {
                co_return;
            }
            const QString reason = trimmed(*typed);
            try {
                // A reason that is blank after trimming falls back to the default reason.
                state.voidTransaction(tx.id, reason.isEmpty() ? RecordsText::voidDefaultReason : reason);
            } catch (const LedgerException& e) {
                showSnack(sheet, e.message()); // the refused void waits in the inbox; the sheet stays
                co_return;
            }
            if (sheet) {
                sheet->accept();
            }
        }(alive, tx, state));
    });

    // Deletion waits until the sheet's run returns and is skipped if the sheet is already gone.
    co_await sheet->run();
    if (alive) {
        alive->deleteLater();
    }
}

} // namespace tavrin
