// The longer operations of the application state: the bill import, the sync run and the restores.

#include "tavrin/app_state.h"

#include "common/async.h"
#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger_export.h"

#include <QDateTime>
#include <QTime>

using namespace Qt::StringLiterals;

namespace tavrin {

// ---- Bill import ----

namespace {

// The account of an imported row: the one its payment method names, or the wallet whose balance method it is
// (余额宝 is 支付宝's); else the default account, with the method listed among the row's problems so that the
// user sees it was not recognised.
std::optional<QString> importAccount(ImportedRow& row, const InterpretContext& ctx) {
    // Exports write "/" or "-" where a line has no payment method.
    if (!row.accountHint || *row.accountHint == u"/"_s || *row.accountHint == u"-"_s) {
        return ctx.defaultAccountId;
    }
    QList<AccountRef> named = RuleInterpreter::accountsIn(*row.accountHint, ctx);
    if (named.isEmpty()) {
        if (const std::optional<QString> wallet = walletOfPaymentMethod(*row.accountHint)) {
            named = RuleInterpreter::accountsIn(*wallet, ctx);
        }
    }
    if (named.isEmpty()) {
        row.problems.append(BillImportText::accountUnknown + *row.accountHint);
        return ctx.defaultAccountId;
    }
    return named.first().id;
}

} // namespace

BillImportResult AppState::importBillCsv(const QByteArray& bytes) {
    const QDateTime now = m_ledger.clock()().toLocalTime();
    QList<ImportedRow> rows;
    try {
        rows = parseBillCsv(decodeBillBytes(bytes), now.offsetFromUtc() / 60);
    } catch (const FormatError& e) {
        return BillImportResult{0, 0, e.message(), 0};
    }

    const InterpretContext ctx = context();
    QList<DraftInput> inputs;
    qint64 problems = 0;
    for (ImportedRow& row : rows) {
        std::optional<QString> categoryId;
        if (row.type != ImportType::transfer) {
            QStringList parts;
            for (const auto& part : {row.categoryHint, row.merchant, row.description}) {
                if (part && !part->isEmpty()) {
                    parts.append(*part);
                }
            }
            const QString type = row.type == ImportType::income ? kTypeIncome : kTypeExpense;
            if (const auto choice = RuleInterpreter::categoryOf(parts.join(u' '), ctx, type)) {
                categoryId = choice->categoryId;
            }
        }
        const std::optional<QString> accountId = importAccount(row, ctx);
        inputs.append(importedRowToDraft(row, accountId, categoryId));
        if (!row.problems.isEmpty()) {
            ++problems;
        }
    }
    const QList<Draft> drafts =
        m_ledger.propose(inputs, Source::import_, Actor::automation, AppText::importInterpreter);
    notifyListeners();
    return BillImportResult{inputs.size() - drafts.size(), drafts.size(), std::nullopt, problems};
}

// ---- Sync and restore ----
// A sync run and a file restore each hold the ledger alone (m_exclusive): the one waits for the other.

QCoro::Task<std::optional<SyncReport>> AppState::syncNow() {
    const LifetimeGuard alive(this);
    if (!m_syncClient) {
        co_return std::nullopt;
    }
    const AsyncMutex::Lock hold = co_await alive(m_exclusive.lock());
    const std::shared_ptr<SyncClient> client = m_syncClient; // the settings may change while it runs
    if (!client) {
        co_return std::nullopt;
    }
    try {
        auto syncing = client->sync();
        SyncReport report = co_await alive(std::move(syncing));
        m_syncStatus = m_ledger.clock()().toLocalTime().time().toString(u"HH:mm"_s) + u" "_s + report.toString();
        notifyListeners();
        co_return report;
    } catch (const SyncException& e) {
        m_syncStatus = AppText::syncFailedPrefix + e.message();
        notifyListeners();
        co_return std::nullopt;
    }
}

QCoro::Task<qint64> AppState::restoreSqlite(QByteArray bytes) {
    const LifetimeGuard alive(this);
    const AsyncMutex::Lock hold = co_await alive(m_exclusive.lock());
    auto restoring = restoreDatabaseBytes(m_ledger.db(), std::move(bytes));
    const qint64 count = co_await alive(std::move(restoring));
    notifyListeners();
    co_return count;
}

qint64 AppState::restoreBackup(const Json& document) {
    const qint64 count = restoreFromJson(m_ledger, document);
    notifyListeners();
    return count;
}

} // namespace tavrin
