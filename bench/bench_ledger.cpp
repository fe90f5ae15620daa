// Drafts and transaction listing at the size of a large bill import, each beside plain SQL doing the same work on the
// same file in the same run:
// - ProposeCommit: one group of 10,000 create drafts proposed and committed with Ledger::propose and
//   Ledger::commitGroup. Floor (plainProposeCommit): hand-written prepared statements in one transaction per step that
//   make the same lookups (fingerprints, account, category, memory entry) and write the same rows (drafts,
//   transactions, postings, audit rows, change rows, memory rows) with the same JSON documents, without the ledger's
//   checks and read-backs. It runs twice on the ledger's side: with the default clock (Ledger::systemNow) and with a
//   clock that gives the same instants in UTC. Limit 2.
// - List: Ledger::listTransactions of all 100,000 confirmed transactions. Floor (BM_List_plain): two plain queries
//   with the ledger's plans (the page, and its postings joined to the confirmed transactions) read by position into
//   plain structs of texts and numbers. Limit 1.3.
// The ratio ledger / plain of each pair (fastest of five interleaved runs each) is printed at the end; the program
// exits with status 1 when one is above its limit.

#include "common/json.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using namespace tavrin;
using namespace Qt::StringLiterals;
using tavrin::bench::fastest;
using tavrin::bench::RatioReporter;

namespace {

// Each iteration proposes and commits one group of this many drafts, and both ProposeCommit sides
// report this many items per iteration.
constexpr int kGroupSize = 10000;
// Both the number of transactions seedTransactions writes and the row count that each List
// benchmark checks against on every iteration.
constexpr int kListSize = 100000;
// The comparison is strict (ratio > limit), so a ratio of exactly 2.0 still passes.
constexpr double kProposeCommitRatioLimit = 2.0;
constexpr double kListRatioLimit = 1.3;
// Merchant names cycle through i % 50, so one group of 10,000 drafts touches at most 50 memory_map
// keys.
constexpr int kMerchants = 50;
// Every draft shares this one instant; the plain commit parses it with OccurredAt to fill
// occurred_at_ms and tz_offset_min.
const QString kOccurredAt = u"2024-05-01T12:00:00.000+08:00"_s;

// ---- plain SQLite ----

void check(sqlite3* db, int rc) {
    // SQLITE_ROW and SQLITE_DONE count as success so step results can pass through here; any other
    // code throws with the connection's latest error message.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// One prepared statement, reset after every use.
class Stmt {
public:
    // A failed prepare throws from the constructor, so every Stmt that exists holds a prepared
    // statement.
    Stmt(sqlite3* db, const char* sql) : m_db(db) {
        check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr));
    }
    // sqlite3_finalize on a null handle does nothing.
    ~Stmt() { sqlite3_finalize(m_stmt); }
    // Copies are deleted because two copies would finalize the same handle twice.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this method returns, before the statement is stepped.
    Stmt& text(int i, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        check(m_db, sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Bound as a copy too, so the caller's string may change or die before the step.
    Stmt& text(int i, const std::string& value) {
        check(m_db, sqlite3_bind_text(m_stmt, i, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& integer(int i, qint64 value) {
        check(m_db, sqlite3_bind_int64(m_stmt, i, value));
        return *this;
    }
    Stmt& real(int i, double value) {
        check(m_db, sqlite3_bind_double(m_stmt, i, value));
        return *this;
    }
    Stmt& null(int i) {
        check(m_db, sqlite3_bind_null(m_stmt, i));
        return *this;
    }
    // Steps once; true while there is a row.
    bool step() {
        // Any error throws inside check, so false here always means SQLITE_DONE.
        const int rc = sqlite3_step(m_stmt);
        check(m_db, rc);
        return rc == SQLITE_ROW;
    }
    // Steps to completion and then resets, which lets callers chain binds and run() and reuse the
    // statement at once.
    void run() {
        while (step()) {
        }
        reset();
    }
    // Bindings are cleared along with the reset, so a parameter that is not bound again reads as
    // NULL on the next run.
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    // A NULL column gives a null QString. The text pointer is fetched before the byte count so the
    // count refers to the UTF-8 form.
    QString columnText(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)) : QString();
    }
    std::string columnStd(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string();
    }
    // A NULL column reads as 0 here; columnNull tells the two apart.
    qint64 columnInt(int i) const { return sqlite3_column_int64(m_stmt, i); }
    double columnReal(int i) const { return sqlite3_column_double(m_stmt, i); }
    bool columnNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

private:
    // Used only to fetch error messages for check.
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// The file is opened without SQLITE_OPEN_CREATE, so it must already exist; main opens it through
// LedgerDatabase first.
sqlite3* openPlain(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the plain connection");
    }
    // Foreign key enforcement is per connection and off by default in SQLite, so it is switched on
    // here for the hand-written inserts.
    exec(db, "PRAGMA foreign_keys = ON;");
    return db;
}

// ---- the data ----

Json payloadOf(int i) {
    // Example: i = 6 gives amount_minor 106, account wechat, category shopping (6 % 3 == 0) and
    // merchant 商户6; i = 7 gives 107, alipay, food and 商户7. Amounts cycle from 100 through 5099.
    return Json{{"type", "expense"},
                {"amount_minor", 100 + i % 5000},
                {"currency", "CNY"},
                {"account_id", i % 2 == 0 ? "wechat" : "alipay"},
                {"category_id", i % 3 == 0 ? "shopping" : "food"},
                {"merchant", toStd(u"商户"_s + QString::number(i % kMerchants))},
                {"occurred_at", toStd(kOccurredAt)}};
}

// The batch is part of each fingerprint, so batch "3" with i = 42 gives "import:3:42". Each
// iteration's drafts are therefore new to the file and dropIfDuplicate has nothing to drop.
QList<DraftInput> importInputs(const QString& batch) {
    QList<DraftInput> inputs;
    inputs.reserve(kGroupSize);
    for (int i = 0; i < kGroupSize; ++i) {
        DraftInput input;
        input.payload = payloadOf(i);
        input.confidence = 0.9;
        input.eventFingerprint = u"import:"_s + batch + u':' + QString::number(i);
        input.dropIfDuplicate = true;
        inputs.append(std::move(input));
    }
    return inputs;
}

// Shared by all ProposeCommit benchmarks and incremented before every iteration, so no two
// iterations on the drafts file reuse a fingerprint.
int g_batch = 0;

// ---- the two files ----

struct Ledgers {
    // Both database files live in this directory, which is removed when the Ledgers object in main
    // is destroyed.
    QTemporaryDir dir;
    // The one database behind drafts and draftsUtc; draftsPlain opens the same path on a separate
    // SQLite connection.
    std::unique_ptr<LedgerDatabase> draftsDb;
    std::unique_ptr<Ledger> drafts;
    // The same file through a ledger whose clock reads the platform's now in UTC: shows what the default clock's
    // local-time conversions cost.
    std::unique_ptr<Ledger> draftsUtc;
    // Raw handles, closed explicitly at the end of main.
    sqlite3* draftsPlain = nullptr;
    std::unique_ptr<LedgerDatabase> listDb;
    std::unique_ptr<Ledger> list;
    sqlite3* listPlain = nullptr;
};
// Points to main's local Ledgers; the benchmark functions reach the files through it only while
// RunSpecifiedBenchmarks runs.
Ledgers* g = nullptr;

// The ids wechat and alipay are the account_id values that payloadOf writes.
void seedAccounts(Ledger& ledger) {
    ledger.seedDefaultCategories();
    ledger.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
    ledger.createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
    ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
}

// 100,000 confirmed transactions over a year, one in ten a transfer with two legs, written directly.
void seedTransactions(sqlite3* db) {
    // All 100,000 transactions and their postings go into one write transaction, so the seed is
    // one commit rather than one per insert.
    exec(db, "BEGIN IMMEDIATE;");
    // Time zone offset 480, currency, source, status and confidence are fixed in the SQL; only the
    // per-row values are bound.
    Stmt tx(db, "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
                "created_at,updated_at) VALUES (?,?,?,480,'CNY',?,NULL,?,?,'import','confirmed',0.9,NULL,NULL,?,"
                "'{}',?,?)");
    Stmt posting(db, "INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)");
    const qint64 start = 1704038400000; // 2024-01-01T00:00:00+08:00
    for (int i = 0; i < kListSize; ++i) {
        const QString id = Ulid::next();
        const bool transfer = i % 10 == 0;
        // Rows are 315,000 ms apart: i = 99,999 lands 31,499,685,000 ms after start, about 364.6
        // days later.
        const qint64 at = start + qint64(i) * 315000;
        tx.text(1, id).text(2, transfer ? u"transfer"_s : u"expense"_s).integer(3, at);
        if (transfer) {
            // Transfers get NULL merchant and category, since a transfer moves money between
            // accounts.
            tx.null(4).null(5);
        } else {
            tx.text(4, u"商户"_s + QString::number(i % kMerchants)).text(5, i % 3 == 0 ? u"shopping"_s : u"food"_s);
        }
        // Every seventh row carries a one-tag array. Fingerprints "fp:i" are distinct, and
        // created_at and updated_at equal the occurred instant.
        tx.text(6, i % 7 == 0 ? u"[\"报销\"]"_s : u"[]"_s)
            .text(7, u"fp:"_s + QString::number(i))
            .integer(8, at)
            .integer(9, at);
        tx.run();
        // An expense has one leg of -amount on wechat; a transfer adds +amount on alipay, so its
        // legs sum to zero. That makes 110,000 postings in all.
        const qint64 amount = 100 + i % 5000;
        posting.text(1, Ulid::next()).text(2, id).text(3, u"wechat"_s).integer(4, -amount).run();
        if (transfer) {
            posting.text(1, Ulid::next()).text(2, id).text(3, u"alipay"_s).integer(4, amount).run();
        }
    }
    // ANALYZE runs after the commit, so the statistics describe the full 100,000 rows.
    exec(db, "COMMIT;");
    // The statistics that PRAGMA optimize leaves after the ledger's own large writes (this connection has run no
    // query that would make optimize analyse anything).
    exec(db, "ANALYZE;");
}

// ---- ProposeCommit ----

Json draftJson(const QString& id, const QString& group, const DraftInput& input, qint64 now) {
    // The after_json of the propose audit row: the draft as a document with every column, its
    // created_at the same millisecond stored in the draft row, shown as ISO UTC.
    Json j = Json::object();
    j["id"] = toStd(id);
    j["group_id"] = toStd(group);
    j["kind"] = "create";
    j["target_transaction_id"] = nullptr;
    j["source"] = "import";
    j["session_id"] = nullptr;
    j["event_fingerprint"] = toStd(*input.eventFingerprint);
    j["possible_duplicate_of"] = nullptr;
    j["payload"] = input.payload;
    j["interpreter"] = "import";
    j["model_used"] = nullptr;
    j["confidence"] = *input.confidence;
    j["missing_fields"] = Json::array();
    j["status"] = "pending";
    j["committed_transaction_id"] = nullptr;
    j["created_at"] = toStd(isoUtcMillis(now));
    j["resolved_at"] = nullptr;
    return j;
}

// Read afresh at every use, so each row and audit entry takes its own clock reading.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The same lookups and rows as propose and commitGroup, written by hand.
void plainProposeCommit(sqlite3* db, const QList<DraftInput>& inputs) {
    // All statements are prepared once per call, before the loops, and the preparation falls
    // inside the timed region.
    Stmt fpTx(db, "SELECT id FROM transactions WHERE event_fingerprint = ? AND status = 'confirmed' LIMIT 1");
    Stmt fpDraft(db, "SELECT id FROM drafts WHERE event_fingerprint = ? AND status IN ('pending','committed') LIMIT 1");
    Stmt account(db, "SELECT currency, is_archived FROM accounts WHERE id = ?");
    Stmt category(db, "SELECT kind FROM categories WHERE id = ?");
    Stmt insertDraft(db, "INSERT INTO drafts(id,group_id,kind,target_transaction_id,source,session_id,"
                         "event_fingerprint,possible_duplicate_of,payload,interpreter,model_used,confidence,"
                         "missing_fields,status,created_at) VALUES (?,?,'create',NULL,'import',NULL,?,NULL,?,"
                         "'import',NULL,?,'[]','pending',?)");
    Stmt audit(db, "INSERT INTO audit_log(id,at,actor,action,target_type,target_id,before_json,after_json,draft_id,"
                   "model_used,interpreter,confirmed_by_user) VALUES (?,?,?,?,?,?,?,?,?,NULL,'import',?)");
    Stmt groupDrafts(db,
                     "SELECT id FROM drafts WHERE group_id = ? AND status != 'dismissed' ORDER BY created_at, rowid");
    Stmt readDraft(db, "SELECT payload, event_fingerprint FROM drafts WHERE id = ?");
    Stmt insertTx(db, "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                      "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
                      "created_at,updated_at) VALUES (?,'expense',?,?,'CNY',?,NULL,?,'[]','import','confirmed',0.9,"
                      "NULL,NULL,?,'{}',?,?)");
    Stmt insertPosting(db, "INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)");
    Stmt change(db,
                "INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) VALUES (?,?,0,?,?,'local',0)");
    Stmt memoryGet(db, "SELECT hits, corrections, source FROM memory_map WHERE key = ?");
    Stmt memoryInsert(db, "INSERT INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,updated_at) "
                          "VALUES (?,'merchant',?,?,1,0,'confirmed',?)");
    Stmt memoryUpdate(db, "UPDATE memory_map SET category_id=?, account_id=?, hits=hits+1, corrections=corrections+0, "
                          "source=?, updated_at=? WHERE key=?");
    Stmt commitDraft(db, "UPDATE drafts SET status = 'committed', committed_transaction_id = ?, resolved_at = ?, "
                         "payload = ?, missing_fields = '[]' WHERE id = ?");
    // A null before pointer stores before_json as NULL. Each audit row gets a new ULID and its own
    // clock reading.
    const auto auditRow = [&](const char* actor, const char* action, const char* target, const QString& targetId,
                              const std::string* before, const std::string& after, const QString& draftId,
                              bool confirmed) {
        audit.text(1, Ulid::next()).integer(2, nowMs()).text(3, std::string(actor)).text(4, std::string(action));
        audit.text(5, std::string(target)).text(6, targetId);
        if (before) {
            audit.text(7, *before);
        } else {
            audit.null(7);
        }
        audit.text(8, after).text(9, draftId).integer(10, confirmed ? 1 : 0).run();
    };

    // Propose.
    exec(db, "BEGIN IMMEDIATE;");
    // One group id per call, shared by every draft of this import.
    const QString group = Ulid::next();
    for (const DraftInput& input : inputs) {
        // The draft table is searched only when no confirmed transaction has the fingerprint;
        // neither result stops the insert below.
        const bool known = fpTx.text(1, *input.eventFingerprint).step();
        fpTx.reset();
        if (!known) {
            fpDraft.text(1, *input.eventFingerprint).step();
            fpDraft.reset();
        }
        // The account and category lookups step once and reset without reading their rows.
        account.text(1, QString::fromStdString(input.payload["account_id"].get<std::string>())).step();
        account.reset();
        category.text(1, QString::fromStdString(input.payload["category_id"].get<std::string>())).step();
        category.reset();
        const QString id = Ulid::next();
        const qint64 now = nowMs();
        // The payload is serialized once and stored as text; the commit step parses it back from
        // the row.
        const std::string payloadText = input.payload.dump();
        insertDraft.text(1, id).text(2, group).text(3, *input.eventFingerprint).text(4, payloadText);
        insertDraft.real(5, *input.confidence).integer(6, now);
        insertDraft.run();
        // The propose audit is written by the interpreter actor and marked as not confirmed by the
        // user.
        auditRow("interpreter", "draft.propose", "draft", id, nullptr, draftJson(id, group, input, now).dump(), id,
                 false);
    }
    // Propose and commit run as two separate write transactions.
    exec(db, "COMMIT;");

    // Commit the group.
    exec(db, "BEGIN IMMEDIATE;");
    // All ids are read and groupDrafts is reset before any write, so no SELECT over drafts is
    // still open while draft rows are updated. Ordering by created_at and then rowid keeps drafts
    // made in the same millisecond in insertion order.
    std::vector<QString> ids;
    groupDrafts.text(1, group);
    while (groupDrafts.step()) {
        ids.push_back(groupDrafts.columnText(0));
    }
    groupDrafts.reset();
    for (const QString& draftId : ids) {
        readDraft.text(1, draftId).step();
        const std::string payloadText = readDraft.columnStd(0);
        const QString fingerprint = readDraft.columnText(1);
        readDraft.reset();
        const Json p = Json::parse(payloadText);
        const QString accountId = QString::fromStdString(p["account_id"].get<std::string>());
        const QString categoryId = QString::fromStdString(p["category_id"].get<std::string>());
        const QString merchant = QString::fromStdString(p["merchant"].get<std::string>());
        const qint64 amount = p["amount_minor"].get<qint64>();
        // OccurredAt supplies both the UTC milliseconds and the offset minutes that are bound into
        // the transaction row.
        const OccurredAt occurred = OccurredAt::parse(QString::fromStdString(p["occurred_at"].get<std::string>()));
        account.text(1, accountId).step();
        account.reset();
        category.text(1, categoryId).step();
        category.reset();

        const QString txId = Ulid::next();
        const QString postingId = Ulid::next();
        const qint64 now = nowMs();
        insertTx.text(1, txId).integer(2, occurred.millis()).integer(3, occurred.offsetMinutes()).text(4, merchant);
        insertTx.text(5, categoryId).text(6, fingerprint).integer(7, now).integer(8, now).run();
        insertPosting.text(1, postingId).text(2, txId).text(3, accountId).integer(4, -amount).run();

        // The transaction document for both the audit row and the change row. Type, amounts,
        // account, category and merchant are copied from the payload; the rest mirror the fixed
        // columns of insertTx.
        Json t = Json::object();
        t["id"] = toStd(txId);
        for (const char* key : {"type", "amount_minor", "currency", "account_id", "category_id", "merchant"}) {
            t[key] = p[key];
        }
        t["description"] = nullptr;
        t["occurred_at"] = toStd(occurred.toIso8601String());
        t["tags"] = Json::array();
        t["refund_of_id"] = nullptr;
        t["metadata"] = Json::object();
        t["source"] = "import";
        t["status"] = "confirmed";
        t["confidence"] = 0.9;
        t["recurring_id"] = nullptr;
        t["event_fingerprint"] = toStd(fingerprint);
        // One posting carrying the negated amount, matching the single insertPosting row.
        t["postings"] =
            Json::array({Json{{"id", toStd(postingId)}, {"account_id", toStd(accountId)}, {"amount_minor", -amount}}});
        t["created_at"] = toStd(isoUtcMillis(now));
        t["updated_at"] = toStd(isoUtcMillis(now));
        // Serialized once, and the same text serves as audit after_json and as the change payload.
        const std::string txText = t.dump();
        auditRow("user", "transaction.create", "transaction", txId, nullptr, txText, draftId, true);
        change.text(1, std::string("transaction")).text(2, txId).text(3, txText).integer(4, nowMs()).run();

        // The merchant name is the memory key. Within one group at most 50 of the 10,000 commits
        // can insert, because merchants repeat every 50 rows; the rest update.
        const bool exists = memoryGet.text(1, merchant).step();
        // A new key starts from 0 hits, 0 corrections and source "confirmed", so the document
        // below matches the inserted row's hits of 1.
        const qint64 hits = exists ? memoryGet.columnInt(0) : 0;
        const qint64 corrections = exists ? memoryGet.columnInt(1) : 0;
        const std::string source = exists ? memoryGet.columnStd(2) : std::string("confirmed");
        // Reset before the insert or update so this read does not stay open over memory_map.
        memoryGet.reset();
        if (exists) {
            memoryUpdate.text(1, categoryId).text(2, accountId).text(3, source).integer(4, now).text(5, merchant).run();
        } else {
            memoryInsert.text(1, merchant).text(2, categoryId).text(3, accountId).integer(4, now).run();
        }
        // Mirrors the row after the write: hits + 1 and unchanged corrections.
        const Json m{{"key", toStd(merchant)},
                     {"kind", "merchant"},
                     {"category_id", toStd(categoryId)},
                     {"account_id", toStd(accountId)},
                     {"hits", hits + 1},
                     {"corrections", corrections},
                     {"source", source}};
        change.text(1, std::string("memory")).text(2, merchant).text(3, m.dump()).integer(4, nowMs()).run();

        // The payload is written back unchanged, and resolved_at takes a fresh clock reading.
        commitDraft.text(1, txId).integer(2, nowMs()).text(3, payloadText).text(4, draftId).run();
        // Before and after are the same payload text, as the draft's content does not change on
        // commit.
        auditRow("user", "draft.commit", "draft", draftId, &payloadText, payloadText, draftId, true);
    }
    exec(db, "COMMIT;");
}

// Building the inputs is excluded from the timing; only the propose-and-commit work is measured.
void BM_ProposeCommit_plain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QList<DraftInput> inputs = importInputs(QString::number(++g_batch));
        state.ResumeTiming();
        plainProposeCommit(g->draftsPlain, inputs);
    }
    state.SetItemsProcessed(state.iterations() * kGroupSize);
}

// Shared by both ledger benchmarks, which differ only in the Ledger's clock. The whole group is
// committed through the group id of the first returned draft.
void proposeCommit(benchmark::State& state, Ledger& ledger) {
    for (auto _ : state) {
        state.PauseTiming();
        const QList<DraftInput> inputs = importInputs(QString::number(++g_batch));
        state.ResumeTiming();
        const QList<Draft> drafts = ledger.propose(inputs, Source::import_, Actor::interpreter, u"import"_s);
        const QList<Transaction> committed = ledger.commitGroup(drafts.first().groupId);
        // A short commit marks the run as an error instead of reporting a time for less work.
        if (committed.size() != kGroupSize) {
            state.SkipWithError("not every draft was committed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kGroupSize);
}

void BM_ProposeCommit_ledger(benchmark::State& state) {
    proposeCommit(state, *g->drafts);
}

void BM_ProposeCommitUtcClock_ledger(benchmark::State& state) {
    proposeCommit(state, *g->draftsUtc);
}

// ---- List ----

struct PlainPosting {
    QString id;
    QString accountId;
    qint64 amountMinor = 0;
};
// Columns are kept as raw texts and numbers: tags and metadata stay JSON text, and offset holds
// minutes.
struct PlainTransaction {
    QString id, type, currency, merchant, description, categoryId, tags, source, status, refundOfId, recurringId,
        fingerprint, metadata;
    qint64 occurredAtMs = 0, offset = 0, createdAt = 0, updatedAt = 0;
    double confidence = 0;
    QList<PlainPosting> postings;
};

void BM_List_plain(benchmark::State& state) {
    // The unary plus on status keeps SQLite from using an index on that column, which yields the
    // same plan as the ledger's query.
    Stmt page(g->listPlain,
              "SELECT id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,category_id,tags,source,"
              "status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,created_at,updated_at "
              "FROM transactions WHERE +status = 'confirmed' ORDER BY occurred_at_ms DESC, created_at DESC, rowid DESC");
    // All confirmed legs are read in one query, ordered by amount and then rowid, rather than one
    // query per transaction.
    Stmt legs(g->listPlain, "SELECT p.id, p.transaction_id, p.account_id, p.amount_minor FROM postings p JOIN "
                            "transactions t ON t.id = p.transaction_id WHERE +t.status = 'confirmed' "
                            "ORDER BY p.amount_minor, p.rowid");
    for (auto _ : state) {
        // Rebuilt every iteration: postings are grouped by transaction id before the page is read,
        // so each row can pick up its legs with one hash lookup.
        QHash<QString, QList<PlainPosting>> byTransaction;
        while (legs.step()) {
            byTransaction[legs.columnText(1)].append({legs.columnText(0), legs.columnText(2), legs.columnInt(3)});
        }
        legs.reset();
        std::vector<PlainTransaction> rows;
        while (page.step()) {
            PlainTransaction t;
            t.id = page.columnText(0);
            t.type = page.columnText(1);
            t.occurredAtMs = page.columnInt(2);
            t.offset = page.columnInt(3);
            t.currency = page.columnText(4);
            t.merchant = page.columnText(5);
            t.description = page.columnText(6);
            t.categoryId = page.columnText(7);
            t.tags = page.columnText(8);
            t.source = page.columnText(9);
            t.status = page.columnText(10);
            t.confidence = page.columnReal(11);
            t.refundOfId = page.columnText(12);
            t.recurringId = page.columnText(13);
            t.fingerprint = page.columnText(14);
            t.metadata = page.columnText(15);
            t.createdAt = page.columnInt(16);
            t.updatedAt = page.columnInt(17);
            // value() gives an empty list for an id with no legs; QList shares its data
            // implicitly, so the list's contents are not duplicated here.
            t.postings = byTransaction.value(t.id);
            rows.push_back(std::move(t));
        }
        page.reset();
        if (rows.size() != size_t(kListSize)) {
            state.SkipWithError("wrong row count");
        }
        // Keeps the built rows observable so the loop's work cannot be dropped.
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kListSize);
}

// The ledger side of the List pair must return all 100,000 confirmed rows, like the plain side.
void BM_List_ledger(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Transaction> rows = g->list->listTransactions(kAllRows);
        if (rows.size() != kListSize) {
            state.SkipWithError("wrong row count");
        }
        benchmark::DoNotOptimize(rows.constData());
    }
    state.SetItemsProcessed(state.iterations() * kListSize);
}

// One iteration per repetition; the repetitions of all benchmarks run interleaved in random order (see main), so a
// busy moment of the machine does not fall on one side of a pair only. The ratio takes each side's fastest run.
constexpr int kRepetitions = 5;

// Real time with one iteration per repetition. The extra "min" statistic uses fastest, and the
// ratios are taken from it.
void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRepetitions);
    b->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_ProposeCommit_plain)->Apply(configure);
BENCHMARK(BM_ProposeCommit_ledger)->Apply(configure);
BENCHMARK(BM_ProposeCommitUtcClock_ledger)->Apply(configure);
BENCHMARK(BM_List_plain)->Apply(configure);
BENCHMARK(BM_List_ledger)->Apply(configure);

// Prints the plan of every distinct query the ledger runs while f runs, so a scan of a large table shows up.
template <class F> void printPlans(LedgerDatabase& db, sqlite3* plain, F&& f) {
    // Distinct SELECT texts are kept in first-seen order; the linear search is over the few
    // queries of one small run.
    std::vector<QString> queries;
    // The trace is installed only around f and removed afterwards, so the benchmark runs
    // themselves are not traced.
    db.setStatementTrace([&queries](const QString& sql) {
        if (sql.startsWith(u"SELECT") && std::find(queries.begin(), queries.end(), sql) == queries.end()) {
            queries.push_back(sql);
        }
    });
    f();
    db.setStatementTrace({});
    for (const QString& sql : queries) {
        std::printf("%s\n", qPrintable(sql));
        // Each plan row's fourth column (index 3) is SQLite's detail text, for example the table
        // scanned and any index used.
        Stmt plan(plain, (u"EXPLAIN QUERY PLAN "_s + sql).toUtf8().constData());
        while (plan.step()) {
            std::printf("    %s\n", plan.columnStd(3).c_str());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise; only the aggregates are printed per benchmark.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    // The two flags go right after the program name, so any flag the user passes comes later on
    // the command line.
    args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
    int count = int(args.size());
    // Initialize removes the flags it recognises, updating count and args.
    benchmark::Initialize(&count, args.data());
    // Lives until main returns; the raw connections are closed just before the directory is
    // removed.
    Ledgers files;
    g = &files;
    const QString draftsPath = files.dir.filePath(u"drafts.db"_s);
    files.draftsDb = LedgerDatabase::open(draftsPath);
    files.drafts = std::make_unique<Ledger>(*files.draftsDb);
    // Shares draftsDb with drafts; only its clock differs, reading the current time in UTC.
    files.draftsUtc = std::make_unique<Ledger>(*files.draftsDb, [] { return QDateTime::currentDateTimeUtc(); });
    // The ledger creates the file and seeds it first, so openPlain, which cannot create files,
    // finds it with its schema.
    seedAccounts(*files.drafts);
    files.draftsPlain = openPlain(draftsPath);

    const QString listPath = files.dir.filePath(u"list.db"_s);
    files.listDb = LedgerDatabase::open(listPath);
    files.list = std::make_unique<Ledger>(*files.listDb);
    seedAccounts(*files.list);
    files.listPlain = openPlain(listPath);
    // The transactions are written straight through SQL on the plain connection, bypassing the
    // ledger.
    seedTransactions(files.listPlain);

    std::printf("Query plans of a small import and of the listing:\n");
    printPlans(*files.draftsDb, files.draftsPlain, [&] {
        // Only three drafts, under batch "plans", so the plans print quickly and their
        // fingerprints never match the numbered benchmark batches.
        QList<DraftInput> few = importInputs(u"plans"_s).mid(0, 3);
        const QList<Draft> drafts = files.drafts->propose(few, Source::import_, Actor::interpreter, u"import"_s);
        files.drafts->commitGroup(drafts.first().groupId);
    });
    printPlans(*files.listDb, files.listPlain, [&] {
        files.list->listTransactions(10); // a page cut short
        TransactionFilter day;            // a complete page
        // A one-day window starting at the first seeded instant, so the listing stops before the
        // end of the table.
        day.from = QDateTime::fromMSecsSinceEpoch(1704038400000);
        day.to = day.from->addDays(1);
        files.list->listTransactions(kAllRows, day);
    });

    // Collects each benchmark's time by name, which the loop below reads back.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    std::printf("\nRatios, ledger / plain, fastest of %d runs each:\n", kRepetitions);
    // The UTC-clock run is measured against the same plain floor as the default clock.
    const std::tuple<const char*, const char*, double> pairs[] = {
        {"BM_ProposeCommit_ledger", "BM_ProposeCommit_plain", kProposeCommitRatioLimit},
        {"BM_ProposeCommitUtcClock_ledger", "BM_ProposeCommit_plain", kProposeCommitRatioLimit},
        {"BM_List_ledger", "BM_List_plain", kListRatioLimit}};
    for (const auto& [ledgerName, plainName, limit] : pairs) {
        const char* pair = ledgerName;
        const auto plain = reporter.times.find(plainName);
        const auto ledger = reporter.times.find(ledgerName);
        // A pair is skipped when either benchmark was filtered out on the command line.
        if (plain == reporter.times.end() || ledger == reporter.times.end()) {
            continue; // filtered out
        }
        // For example, 1,500 ms / 1,000 ms = 1.50, which is under the 2.0 limit; 2,100 ms / 1,000
        // ms = 2.10 would set status 1.
        const double ratio = ledger->second / plain->second;
        std::printf("  %-32s %8.1f ms / %8.1f ms = %.2f (limit %.1f)%s\n", pair, ledger->second, plain->second, ratio,
                    limit, ratio > limit ? "  OVER THE LIMIT" : "");
        if (ratio > limit) {
            status = 1;
        }
    }
    // The raw connections are not owned by Ledgers, so they are closed here before files is
    // destroyed.
    sqlite3_close(files.draftsPlain);
    sqlite3_close(files.listPlain);
    return status;
}
