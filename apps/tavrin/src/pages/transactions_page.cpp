/*
 * Builds the records tab: a list view over RecordsModel, painted by RecordsDelegate, with a
 * centred empty-state label beneath it in the same layout. refresh reads at most kRecordsLimit
 * transactions and a fresh NameBook, resets the model, keeps the scroll offset, and shows either
 * the list or the label. A click is mapped back through the model to a transaction, and its detail
 * sheet opens in a guarded coroutine.
 */
#include "tavrin/pages/transactions_page.h"

#include "ledger_core/ledger.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/transaction_tile.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/typo.h"

#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace tavrin {

TransactionsPage::TransactionsPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"transactionsPage"_s);
    addHeader(RecordsText::title, false);
    m_model = new RecordsModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(u"recordsList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RecordsDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are not assumed to share one height, so the view asks the delegate for each row's size.
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    // The viewport, the widget and the style sheet are all made transparent so the page background
    // shows behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->setStyleSheet(u"QListView { background: transparent; }"_s);
    m_empty = Typo::label(RecordsText::empty, TypoRole::bodySmall, this);
    m_empty->setObjectName(u"recordsEmpty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    // Both widgets take the same stretch; refresh keeps exactly one of them visible.
    pageLayout()->addWidget(m_list, 1);
    pageLayout()->addWidget(m_empty, 1);
    m_empty->hide();
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A row that holds no transaction gives none, and the click does nothing.
        if (const std::optional<Transaction> tx = m_model->transactionAt(index.row())) {
            // The transaction is passed by value, so the sheet shows it as it was at the tap even
            // if a later refresh resets the model.
            launchGuarded(this, showTransactionDetail(this, *tx));
        }
    });
}

void TransactionsPage::refresh() {
    Ledger& ledger = state().ledger();
    const QList<Transaction> transactions = ledger.listTransactions(kRecordsLimit);
    // The offset is read before reset and written back after it, so a redraw does not jump the
    // list back to the top.
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->reset(transactions, NameBook::read(ledger), state().today());
    m_list->verticalScrollBar()->setValue(scroll);
    m_list->setVisible(!transactions.isEmpty());
    m_empty->setVisible(transactions.isEmpty());
}

} // namespace tavrin
