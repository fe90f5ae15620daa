/*
 * Drives one expense through the ledger's draft-and-commit flow from start to end. The interpreter
 * proposes it, the user corrects and confirms it, then edits it, and a refund comes back in part.
 * A void of the expense is refused while the refund stands, the refund is voided, and then the
 * expense is voided. DraftsFixture supplies the database, ledger and a clock that the test
 * advances. StepLog marks the audit and change sequences before each step, so each step checks
 * only the rows it wrote, alongside balances read as account id and minor amount pairs.
 */
#include "ledger_core/ledger.h"

#include "drafts_fixture.h"

#include "ledger_core/draft_texts.h"
#include "ledger_core/memory_store.h"

#include <QTest>
#include <QTimeZone>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// What one step of the story wrote: its audit rows as "<action> by <actor>" and its change rows as
// "<entity>:<id>", each in order.
class StepLog {
public:
    // Marks at once, so rows the fixture wrote before the log existed, such as the three account
    // rows, are never reported.
    explicit StepLog(DraftsFixture& f) : m_f(f) { mark(); }

    // Call before each step: audit() and changes() report rows past these sequence numbers, so
    // without a fresh mark a step would also see rows from earlier steps.
    void mark() {
        m_auditSeq = m_f.lastAuditSeq();
        m_changeSeq = m_f.lastChangeSeq();
    }
    QStringList audit() {
        QStringList rows;
        for (const DbRow& row :
             m_f.db().select(u"SELECT action, actor, confirmed_by_user FROM audit_log WHERE seq > ? ORDER BY seq"_s,
                             {m_auditSeq})) {
            // A row with confirmed_by_user of 1 gains ", confirmed"; a transaction create
            // confirmed by the user therefore reads exactly as kCreated.
            rows.append(rowText(row, u"action"_s) + u" by "_s + rowText(row, u"actor"_s) +
                        (rowInt(row, u"confirmed_by_user"_s) == 1 ? u", confirmed"_s : QString()));
        }
        return rows;
    }
    // Uses the same window as audit(), so the two lists always cover the same step.
    QStringList changes() { return m_f.changesAfter(m_changeSeq); }

private:
    DraftsFixture& m_f;
    qint64 m_auditSeq = 0;
    qint64 m_changeSeq = 0;
};

// Keeps the order ledger.balances() yields, which the expected lists below state as wechat,
// alipay, cash.
QList<std::pair<QString, qint64>> balancesOf(Ledger& ledger) {
    QList<std::pair<QString, qint64>> result;
    for (const auto& [id, money] : ledger.balances()) {
        result.append({id, money.amountMinor()});
    }
    return result;
}

using Balances = QList<std::pair<QString, qint64>>;

// Expected audit texts, formatted as StepLog::audit formats them; proposals are expected without
// the confirmed suffix, and creates, updates, voids and commits with it.
const QString kProposedByInterpreter = AuditAction::draftPropose + u" by interpreter"_s;
const QString kProposedByUser = AuditAction::draftPropose + u" by user"_s;
const QString kCreated = AuditAction::transactionCreate + u" by user, confirmed"_s;
const QString kUpdated = AuditAction::transactionUpdate + u" by user, confirmed"_s;
const QString kVoided = AuditAction::transactionVoid + u" by user, confirmed"_s;
const QString kCommitted = AuditAction::draftCommit + u" by user, confirmed"_s;

} // namespace

class TestLedgerEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // The default clock is the system's, read in milliseconds since the epoch; a clock of its own is asked.
    void ledgerTimeComesFromItsClock() {
        DraftsFixture f;
        const Ledger system(f.db());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 now = system.nowMs();
        QVERIFY(now >= before && now <= QDateTime::currentMSecsSinceEpoch());
        // The fixed clock's time carries a one-hour offset, yet nowMs must equal the epoch
        // milliseconds, so the offset must not change the value.
        const Ledger fixed(f.db(), [] { return QDateTime::fromMSecsSinceEpoch(1704038400123, QTimeZone(3600)); });
        QCOMPARE(fixed.nowMs(), qint64(1704038400123));
    }

    void expenseFromProposalToVoid() {
        DraftsFixture f;
        Ledger& ledger = f.ledger();
        StepLog log(f);
        // The memory entry expected after step 2, with alipay as its account, which the user's
        // correction in that step supplies.
        const MemoryEntry learned{u"星巴克"_s, MemoryKind::merchant,        u"food"_s, u"alipay"_s, 1,
                                  1,           MemorySource::userCorrection};

        // 1. The conversation proposes an expense: a pending draft, nothing in the ledger yet.
        const Draft proposed =
            ledger
                .propose({createInput(expensePayload(3800))}, Source::chat, Actor::interpreter, u"rule"_s, std::nullopt)
                .first();
        QCOMPARE(proposed.status, DraftStatus::pending);
        QCOMPARE(proposed.missingFields, QStringList());
        QCOMPARE(log.audit(), QStringList{kProposedByInterpreter});
        QCOMPARE(log.changes(), QStringList());
        QVERIFY(ledger.memory().all(300).isEmpty());
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, 0}, {u"cash"_s, 0}}));

        // 2. The user corrects amount and account in the edit sheet and confirms.
        f.advanceMs(60000);
        log.mark();
        // The second argument overrides payload fields at commit; the expense then takes 4200 off
        // alipay, giving -4200.
        const Transaction expense = ledger.commit(proposed.id, Json{{"amount_minor", 4200}, {"account_id", "alipay"}});
        QCOMPARE(expense.amountMinor(), 4200);
        QCOMPARE(expense.accountId(), u"alipay"_s);
        QCOMPARE(expense.source, Source::chat);
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, -4200}, {u"cash"_s, 0}}));
        // The commit writes the create row before its own commit row.
        QCOMPARE(log.audit(), QStringList({kCreated, kCommitted}));
        // The memory change is written last, which is why lastChangePayload below is the learned
        // entry.
        QCOMPARE(log.changes(), QStringList({u"transaction:"_s + expense.id, u"memory:星巴克"_s}));
        QCOMPARE(ledger.memory().all(300), QList<MemoryEntry>{learned});
        QCOMPARE(dumpJson(f.lastChangePayload()), dumpJson(learned.toJson()));

        // 3. An edit from the records screen: an update draft by the user, committed at once.
        f.advanceMs(60000);
        log.mark();
        const Draft edit = f.proposeOne(
            targetInput(DraftKind::update, expense.id, Json{{"amount_minor", 5000}, {"description", "拿铁"}}),
            Source::manual, Actor::user);
        const Transaction updated = ledger.commit(edit.id);
        QCOMPARE(updated.id, expense.id);
        QCOMPARE(updated.amountMinor(), 5000);
        QCOMPARE(updated.description, u"拿铁"_s);
        // Although the clock moved a minute, the update keeps the expense's id and creation time.
        QCOMPARE(updated.createdAt, expense.createdAt);
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, -5000}, {u"cash"_s, 0}}));
        QCOMPARE(log.audit(), QStringList({kProposedByUser, kUpdated, kCommitted}));
        QCOMPARE(log.changes(), QStringList{u"transaction:"_s + expense.id});
        QCOMPARE(ledger.memory().all(300), QList<MemoryEntry>{learned});

        // 4. Part of it comes back: a refund of 2000, which takes the expense's category and teaches nothing.
        f.advanceMs(60000);
        log.mark();
        const Json refundPayload{{"type", "refund"},
                                 {"amount_minor", 2000},
                                 {"currency", "CNY"},
                                 {"account_id", "alipay"},
                                 {"refund_of_id", toStd(expense.id)},
                                 {"occurred_at", toStd(kEventTime)}};
        // record proposes and commits in one call, so the audit shows the user's proposal, then
        // create and commit; alipay goes from -5000 by +2000 to -3000.
        const Transaction refund = f.record(createInput(refundPayload));
        QCOMPARE(refund.type, TransactionType::refund);
        QCOMPARE(refund.categoryId, u"food"_s);
        QCOMPARE(refund.refundOfId, expense.id);
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, -3000}, {u"cash"_s, 0}}));
        QCOMPARE(log.audit(), QStringList({kProposedByUser, kCreated, kCommitted}));
        QCOMPARE(log.changes(), QStringList{u"transaction:"_s + refund.id});
        QCOMPARE(ledger.memory().all(300), QList<MemoryEntry>{learned});

        // 5. Voiding the refunded expense is refused; only its draft stays behind, pending.
        f.advanceMs(60000);
        log.mark();
        const Draft voidExpense = f.proposeOne(targetInput(DraftKind::void_, expense.id, Json{{"reason", "买错了"}}),
                                               Source::manual, Actor::user);
        // failureOf gives the exception's class name and message; the refused commit leaves the
        // draft pending, writes no change row, and only the proposal's audit row stays.
        QCOMPARE(failureOf([&] { ledger.commit(voidExpense.id); }),
                 u"InvalidStateException: "_s + DraftText::hasConfirmedRefunds);
        QCOMPARE(ledger.getDraft(voidExpense.id).status, DraftStatus::pending);
        QCOMPARE(ledger.getTransaction(expense.id).status, TransactionStatus::confirmed);
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, -3000}, {u"cash"_s, 0}}));
        QCOMPARE(log.audit(), QStringList{kProposedByUser});
        QCOMPARE(log.changes(), QStringList());

        // 6. The refund is voided first.
        f.advanceMs(60000);
        log.mark();
        const Transaction voidedRefund =
            f.record(targetInput(DraftKind::void_, refund.id, Json{{"reason", "退款被撤回"}}));
        QCOMPARE(voidedRefund.status, TransactionStatus::void_);
        // Voiding the refund takes back its 2000, so alipay returns from -3000 to -5000.
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, -5000}, {u"cash"_s, 0}}));
        QCOMPARE(log.audit(), QStringList({kProposedByUser, kVoided, kCommitted}));
        QCOMPARE(log.changes(), QStringList{u"transaction:"_s + refund.id});
        // The change row carries the voided transaction as its payload.
        QCOMPARE(dumpJson(f.lastChangePayload()), dumpJson(voidedRefund.toJson()));

        // 7. Now the waiting void draft of the expense goes through.
        f.advanceMs(60000);
        log.mark();
        // The same draft that failed in step 5 now commits, with no new proposal.
        const Transaction voidedExpense = ledger.commit(voidExpense.id);
        QCOMPARE(voidedExpense.status, TransactionStatus::void_);
        // The reason given in the void draft is kept in the transaction's metadata under
        // void_reason.
        QCOMPARE(dumpJson(voidedExpense.metadata), dumpJson(Json{{"void_reason", "买错了"}}));
        QCOMPARE(balancesOf(ledger), (Balances{{u"wechat"_s, 0}, {u"alipay"_s, 0}, {u"cash"_s, 0}}));
        // No proposal row here, since the draft was proposed in step 5.
        QCOMPARE(log.audit(), QStringList({kVoided, kCommitted}));
        QCOMPARE(log.changes(), QStringList{u"transaction:"_s + expense.id});
        QCOMPARE(ledger.memory().all(300), QList<MemoryEntry>{learned});

        // The ledger at the end: nothing confirmed, two void records, five committed drafts.
        QVERIFY(ledger.listTransactions(kAllRows).isEmpty());
        // Both records stay stored as void; the listing without a status filter shows none of
        // them.
        QCOMPARE(ledger.listTransactions(kAllRows, {.status = TransactionStatus::void_}).size(), 2);
        // Five committed drafts: the first proposal, the edit, the refund, the refund's void and
        // the expense's void.
        QCOMPARE(ledger.listDrafts(DraftStatus::committed).size(), 5);
        QVERIFY(ledger.listDrafts(DraftStatus::pending).isEmpty());
        // Three account rows from the start, then fifteen from the story.
        QCOMPARE(f.count(u"audit_log"_s), 3 + 15);
        QCOMPARE(f.count(u"changes"_s), 3 + 6);
        QCOMPARE(f.count(u"postings"_s), 2);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestLedgerEndToEnd)
#include "tst_ledger_end_to_end.moc"
