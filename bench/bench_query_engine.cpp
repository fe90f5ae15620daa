// The query engine over a large ledger, each figure beside the plain SQL doing the same work on the same file in the
// same run, and the anomaly detection at two sizes. The ledger holds 100,000 transactions from 2023 to 2025; it is
// written twice, once with the statistics ANALYZE leaves ("stats") and once without any ("bare", as a ledger grown by
// everyday one-draft commits is), and every pair runs on both:
// - MonthByCategory, YearByCategory: QueryEngine::run of the spending (refunds counted against it) of March 2025 and
//   of 2025 grouped by category. Floor: one hand-written aggregate query of the same totals (kPlainTotals) read into
//   plain structs.
// - YearByMonth: the same for each of the twelve months of 2025 in turn, as the questions ask them. Floor: the same
//   plain query run twelve times.
// - AllTime: the total spending of all time (no grouping, one row per currency). Floor: the plain totals query
//   without a range (kPlainAllTime).
// - Balances: QueryEngine::run of the balance metric. Floor: one query of every open account's initial balance plus
//   its confirmed postings, summed as all its postings less those of the other (voided) transactions, so that no
//   posting's transaction is looked up (kPlainBalances).
// Every floor pins its plan with a unary + on the status term, as hand-written SQL for this schema would, so the floor
// is the fast plan on either file.
// - Anomalies300, Anomalies3000: detectAnomalies for March 2025 on a ledger holding 300 (or 3,000) expenses in that
//   month and as many a month in the three months before it, the baseline.
// The ratios engine / plain and 3,000 / 300 are printed at the end; the program fails when one is above its limit or
// when an engine answer differs from its floor's.

#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "query_dsl/anomalies.h"
#include "query_dsl/query_engine.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavrin;
using namespace Qt::StringLiterals;
using tavrin::bench::fastest;
using tavrin::bench::RatioReporter;

namespace {

constexpr int kLedgerSize = 100000;
constexpr double kEngineRatioLimit = 1.5;
constexpr double kBalanceRatioLimit = 1.3;
constexpr double kAnomalyRatioLimit = 15.0;
constexpr int kRepetitions = 5;

const QStringList kCategories{u"food"_s,     u"transport"_s,     u"housing"_s, u"daily"_s,
                              u"shopping"_s, u"entertainment"_s, u"medical"_s, u"travel"_s};

// ---- plain SQLite ----

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : m_db(db) {
        check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr));
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& text(int i, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        check(m_db, sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& integer(int i, qint64 value) {
        check(m_db, sqlite3_bind_int64(m_stmt, i, value));
        return *this;
    }
    Stmt& null(int i) {
        check(m_db, sqlite3_bind_null(m_stmt, i));
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        check(m_db, rc);
        return rc == SQLITE_ROW;
    }
    void run() {
        step();
        reset();
    }
    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 columnInt(int i) { return sqlite3_column_int64(m_stmt, i); }
    std::string columnStd(int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

sqlite3* openPlain(const QString& path) {
    sqlite3* db = nullptr;
    check(db, sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr));
    return db;
}

// A fixed pseudo-random sequence.
class Sequence {
public:
    quint32 next(quint32 n) {
        m_seed = m_seed * 1664525u + 1013904223u;
        return (m_seed >> 8) % n;
    }

private:
    quint32 m_seed = 20250312;
};

qint64 msOf(const QDate& day) {
    return QDateTime(day, QTime(0, 0), QTimeZone(8 * 3600)).toMSecsSinceEpoch();
}

// Writes confirmed transactions straight into the tables: count of them spread evenly over the days from first to
// last (inclusive), at +08:00. Most are expenses; a few are refunds, incomes and transfers; one in fifty in USD.
void seed(sqlite3* db, int count, const QDate& first, const QDate& last, bool expensesOnly, Sequence& seq, int& serial,
          bool analyze = true) {
    exec(db, "BEGIN IMMEDIATE;");
    Stmt tx(db, "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                "category_id,tags,source,status,created_at,updated_at) VALUES (?,?,?,480,?,?,NULL,?,'[]','import',"
                "'confirmed',?,?)");
    Stmt posting(db, "INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)");
    const qint64 start = msOf(first);
    const qint64 span = msOf(last.addDays(1)) - start;
    for (int i = 0; i < count; ++i) {
        const QString id = u"t"_s + QString::number(++serial).rightJustified(7, u'0');
        const qint64 at = start + span * i / count;
        const quint32 kind = expensesOnly ? 0 : seq.next(20);
        const char* type = kind == 17 ? "refund" : kind == 18 ? "income" : kind == 19 ? "transfer" : "expense";
        const bool usd = seq.next(50) == 0;
        qint64 amount = 500 + qint64(seq.next(4500));
        if (seq.next(100) == 0) {
            amount *= 10; // an outlier now and then
        }
        tx.text(1, id).text(2, QString::fromLatin1(type)).integer(3, at).text(4, usd ? u"USD"_s : u"CNY"_s);
        tx.text(5, u"商户"_s + QString::number(seq.next(60)));
        if (kind == 19) {
            tx.null(6);
        } else if (kind == 18) {
            tx.text(6, u"salary"_s);
        } else {
            tx.text(6, kCategories[int(seq.next(quint32(kCategories.size())))]);
        }
        tx.integer(7, at).integer(8, at).run();
        const QString account = usd ? u"usd"_s : u"wechat"_s;
        const bool positive = kind == 17 || kind == 18;
        posting.text(1, id + u"-a"_s).text(2, id).text(3, account).integer(4, positive ? amount : -amount).run();
        if (kind == 19) {
            posting.text(1, id + u"-b"_s).text(2, id).text(3, usd ? u"usd"_s : u"alipay"_s).integer(4, amount).run();
        }
    }
    exec(db, "COMMIT;");
    if (analyze) {
        // The statistics that PRAGMA optimize leaves after the ledger's own large writes.
        exec(db, "ANALYZE;");
    }
}

QDateTime fixedNow() {
    return QDateTime(QDate(2025, 12, 31), QTime(20, 0), QTimeZone(8 * 3600));
}

// One ledger file with its ledger and a plain connection to the same file.
struct LedgerFile {
    std::unique_ptr<LedgerDatabase> db;
    std::unique_ptr<Ledger> ledger;
    sqlite3* plain = nullptr;

    LedgerFile(const QString& path) {
        db = LedgerDatabase::open(path);
        ledger = std::make_unique<Ledger>(*db, [] { return fixedNow(); });
        ledger->seedDefaultCategories();
        ledger->createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        ledger->createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
        ledger->createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s);
        plain = openPlain(path);
    }
    ~LedgerFile() { sqlite3_close(plain); }
    LedgerFile(const LedgerFile&) = delete;
    LedgerFile& operator=(const LedgerFile&) = delete;
};

const char kPlainTotals[] =
    "SELECT COALESCE(category_id, ''), currency, SUM(CASE WHEN type = 'refund' THEN -a ELSE a END), COUNT(*) FROM ("
    "SELECT t.category_id, t.currency, t.type, (SELECT MAX(ABS(p.amount_minor)) FROM postings p "
    "WHERE p.transaction_id = t.id) AS a FROM transactions t WHERE +t.status = 'confirmed' "
    "AND t.type IN ('expense', 'refund') AND t.occurred_at_ms >= ? AND t.occurred_at_ms < ?) "
    "GROUP BY 1, 2 ORDER BY 3 DESC";
const char kPlainAllTime[] =
    "SELECT 'all', currency, SUM(CASE WHEN type = 'refund' THEN -a ELSE a END), COUNT(*) FROM ("
    "SELECT t.currency, t.type, (SELECT MAX(ABS(p.amount_minor)) FROM postings p WHERE p.transaction_id = t.id) AS a "
    "FROM transactions t WHERE +t.status = 'confirmed' AND t.type IN ('expense', 'refund')) GROUP BY 2 ORDER BY 3 DESC";
const char kPlainBalances[] =
    "SELECT a.id, a.currency, a.initial_balance_minor + (SELECT COALESCE(SUM(amount_minor), 0) FROM postings "
    "WHERE account_id = a.id) - (SELECT COALESCE(SUM(p.amount_minor), 0) FROM transactions t INDEXED BY idx_tx_status "
    "CROSS JOIN postings p ON p.transaction_id = t.id WHERE (t.status < 'confirmed' OR t.status > 'confirmed') "
    "AND +p.account_id = a.id), 0 "
    "FROM accounts a WHERE a.is_archived = 0 ORDER BY a.sort_order, a.created_at, a.rowid";

// One large ledger file and the plain statements on it.
struct BigFile {
    std::unique_ptr<LedgerFile> file;
    std::unique_ptr<Stmt> totals;
    std::unique_ptr<Stmt> allTime;
    std::unique_ptr<Stmt> balances;
};

struct Files {
    QTemporaryDir dir;
    BigFile stats;                     // with the statistics ANALYZE leaves
    BigFile bare;                      // without statistics
    std::unique_ptr<LedgerFile> small; // 300 expenses a month
    std::unique_ptr<LedgerFile> large; // 3,000 expenses a month
};
Files* g = nullptr;

const DateRange kMonth{u"2025-03-01"_s, u"2025-03-31"_s};
const DateRange kYear{u"2025-01-01"_s, u"2025-12-31"_s};

QList<DateRange> monthsOf2025() {
    QList<DateRange> months;
    for (int m = 1; m <= 12; ++m) {
        const QDate first(2025, m, 1);
        months.append(
            DateRange{first.toString(u"yyyy-MM-dd"_s), first.addMonths(1).addDays(-1).toString(u"yyyy-MM-dd"_s)});
    }
    return months;
}

QueryDsl byCategory(const DateRange& range) {
    QueryDsl q;
    q.metric = Metric::sum;
    q.type = {TransactionType::expense};
    q.timeRange = range;
    q.groupBy = GroupBy::category;
    q.limit = QueryDsl::kMaxLimit;
    return q;
}

QueryDsl allTime() {
    QueryDsl q;
    q.metric = Metric::sum;
    q.type = {TransactionType::expense};
    q.groupBy = GroupBy::none;
    q.limit = QueryDsl::kMaxLimit;
    return q;
}

QueryDsl balanceQuery() {
    QueryDsl q;
    q.metric = Metric::balance;
    return q;
}

// ---- the plain side ----

struct PlainRow {
    std::string key;
    std::string currency;
    qint64 value;
    qint64 count;
};

std::vector<PlainRow> readRows(Stmt& stmt) {
    std::vector<PlainRow> rows;
    while (stmt.step()) {
        rows.push_back({stmt.columnStd(0), stmt.columnStd(1), stmt.columnInt(2), stmt.columnInt(3)});
    }
    stmt.reset();
    return rows;
}

// The same totals by hand: confirmed expenses and refunds (counted against them) of the range's local days, each
// transaction's amount its largest posting, by category and currency, largest first.
std::vector<PlainRow> plainTotals(Stmt& stmt, const DateRange& range) {
    const QDate first = range.firstDay();
    const QDate last = range.lastDay();
    stmt.integer(1, msOf(first)).integer(2, msOf(last.addDays(1)));
    return readRows(stmt);
}

// What one benchmark asks: the engine's query and the plain statement (with its range, if any) giving the same rows.
struct Question {
    std::vector<QueryDsl> queries;
    Stmt* (*plain)(BigFile&);
    std::vector<std::optional<DateRange>> ranges;
};

std::vector<PlainRow> runPlain(BigFile& file, const Question& q, size_t i) {
    Stmt& stmt = *q.plain(file);
    return q.ranges[i] ? plainTotals(stmt, *q.ranges[i]) : readRows(stmt);
}

// The engine's answer and the floor's must be the same figures, or the comparison means nothing.
bool sameAnswers(BigFile& file, const Question& q) {
    const QueryEngine engine(*file.file->ledger);
    for (size_t i = 0; i < q.queries.size(); ++i) {
        const QueryResult r = engine.run(q.queries[i]);
        const std::vector<PlainRow> plain = runPlain(file, q, i);
        if (qsizetype(plain.size()) != r.rows.size()) {
            return false;
        }
        for (const PlainRow& p : plain) {
            const bool found = std::any_of(r.rows.cbegin(), r.rows.cend(), [&](const QueryRow& row) {
                return row.key.toStdString() == p.key && row.currency.toStdString() == p.currency &&
                       row.valueMinor == p.value && row.count == p.count;
            });
            if (!found) {
                return false;
            }
        }
    }
    return true;
}

Question monthQuestion() {
    return {{byCategory(kMonth)}, [](BigFile& f) { return f.totals.get(); }, {kMonth}};
}
Question yearQuestion() {
    return {{byCategory(kYear)}, [](BigFile& f) { return f.totals.get(); }, {kYear}};
}
Question yearByMonthQuestion() {
    Question q{{}, [](BigFile& f) { return f.totals.get(); }, {}};
    for (const DateRange& m : monthsOf2025()) {
        q.queries.push_back(byCategory(m));
        q.ranges.emplace_back(m);
    }
    return q;
}
Question allTimeQuestion() {
    return {{allTime()}, [](BigFile& f) { return f.allTime.get(); }, {std::nullopt}};
}
Question balancesQuestion() {
    return {{balanceQuery()}, [](BigFile& f) { return f.balances.get(); }, {std::nullopt}};
}

struct Pair {
    std::string name;
    Question (*question)();
    double limit;
};
const std::vector<Pair>& pairs() {
    static const std::vector<Pair> all{{"MonthByCategory", monthQuestion, kEngineRatioLimit},
                                       {"YearByCategory", yearQuestion, kEngineRatioLimit},
                                       {"YearByMonth", yearByMonthQuestion, kEngineRatioLimit},
                                       {"AllTime", allTimeQuestion, kEngineRatioLimit},
                                       {"Balances", balancesQuestion, kBalanceRatioLimit}};
    return all;
}

void plainSide(benchmark::State& state, BigFile& file, const Question& q) {
    for (auto _ : state) {
        for (size_t i = 0; i < q.queries.size(); ++i) {
            const std::vector<PlainRow> rows = runPlain(file, q, i);
            benchmark::DoNotOptimize(rows.data());
        }
    }
}

void engineSide(benchmark::State& state, BigFile& file, const Question& q) {
    const QueryEngine engine(*file.file->ledger);
    for (auto _ : state) {
        for (const QueryDsl& query : q.queries) {
            const QueryResult r = engine.run(query);
            benchmark::DoNotOptimize(r.rows.constData());
        }
    }
}

// ---- Anomalies ----

void anomalies(benchmark::State& state, LedgerFile& file) {
    for (auto _ : state) {
        const QList<Anomaly> found = detectAnomalies(*file.ledger, kMonth.from, kMonth.to);
        benchmark::DoNotOptimize(found.constData());
    }
}
void BM_Anomalies300(benchmark::State& state) {
    anomalies(state, *g->small);
}
void BM_Anomalies3000(benchmark::State& state) {
    anomalies(state, *g->large);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(kRepetitions);
    b->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_Anomalies300)->Apply(configure);
BENCHMARK(BM_Anomalies3000)->Apply(configure);

// Prints the plan of every distinct query the engine runs while f runs.
template <class F> void printPlans(LedgerDatabase& db, sqlite3* plain, F&& f) {
    std::vector<QString> queries;
    db.setStatementTrace([&queries](const QString& sql) {
        if ((sql.startsWith(u"SELECT") || sql.startsWith(u"WITH")) &&
            std::find(queries.begin(), queries.end(), sql) == queries.end()) {
            queries.push_back(sql);
        }
    });
    f();
    db.setStatementTrace({});
    for (const QString& sql : queries) {
        std::printf("%s\n", qPrintable(sql));
        Stmt plan(plain, (u"EXPLAIN QUERY PLAN "_s + sql).toUtf8().constData());
        while (plan.step()) {
            std::printf("    %s\n", plan.columnStd(3).c_str());
        }
    }
}

void openBig(BigFile& big, const QString& path, bool analyze) {
    big.file = std::make_unique<LedgerFile>(path);
    // The same records in both files.
    Sequence seq;
    int serial = 0;
    seed(big.file->plain, kLedgerSize, QDate(2023, 1, 1), QDate(2025, 12, 31), false, seq, serial, analyze);
    big.totals = std::make_unique<Stmt>(big.file->plain, kPlainTotals);
    big.allTime = std::make_unique<Stmt>(big.file->plain, kPlainAllTime);
    big.balances = std::make_unique<Stmt>(big.file->plain, kPlainBalances);
}

void closeBig(BigFile& big) {
    big.totals.reset();
    big.allTime.reset();
    big.balances.reset();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    Files files;
    g = &files;
    openBig(files.stats, files.dir.filePath(u"stats.db"_s), true);
    openBig(files.bare, files.dir.filePath(u"bare.db"_s), false);
    // A month and the three before it, at the same density: the read of detectAnomalies (the month and 91 days).
    Sequence seq;
    int serial = kLedgerSize;
    files.small = std::make_unique<LedgerFile>(files.dir.filePath(u"small.db"_s));
    seed(files.small->plain, 4 * 300, QDate(2024, 12, 1), QDate(2025, 3, 31), true, seq, serial);
    files.large = std::make_unique<LedgerFile>(files.dir.filePath(u"large.db"_s));
    seed(files.large->plain, 4 * 3000, QDate(2024, 12, 1), QDate(2025, 3, 31), true, seq, serial);

    bool agree = true;
    for (const auto& [label, file] : {std::pair<const char*, BigFile*>{"stats", &files.stats}, {"bare", &files.bare}}) {
        BigFile* big = file; // a plain variable: lambdas below capture it
        std::printf("Query plans of the engine's month totals, all-time total and balances (%s):\n", label);
        LedgerFile& f = *big->file;
        printPlans(*f.db, f.plain, [&] {
            const QueryEngine engine(*f.ledger);
            engine.run(byCategory(kMonth));
            engine.run(allTime());
            engine.run(balanceQuery());
        });
        for (const Pair& p : pairs()) {
            const bool same = sameAnswers(*big, p.question());
            std::printf("Engine and plain %s agree (%s): %s\n", p.name.c_str(), label, same ? "yes" : "NO");
            agree &= same;
        }
        std::printf("\n");
        for (const Pair& p : pairs()) {
            const std::string stem = "BM_" + p.name + "_" + label;
            const Question q = p.question();
            benchmark::RegisterBenchmark((stem + "_plain").c_str(), [big, q](benchmark::State& s) {
                plainSide(s, *big, q);
            })->Apply(configure);
            benchmark::RegisterBenchmark((stem + "_engine").c_str(), [big, q](benchmark::State& s) {
                engineSide(s, *big, q);
            })->Apply(configure);
        }
    }
    std::printf("Anomalies found: %lld of 300-a-month, %lld of 3000-a-month\n\n",
                static_cast<long long>(detectAnomalies(*files.small->ledger, kMonth.from, kMonth.to).size()),
                static_cast<long long>(detectAnomalies(*files.large->ledger, kMonth.from, kMonth.to).size()));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = agree ? 0 : 1;
    std::printf("\nRatios, fastest of %d runs each:\n", kRepetitions);
    struct Ratio {
        std::string over;
        std::string under;
        double limit;
    };
    std::vector<Ratio> ratios;
    for (const char* label : {"stats", "bare"}) {
        for (const Pair& p : pairs()) {
            const std::string stem = "BM_" + p.name + "_" + label;
            ratios.push_back({stem + "_engine", stem + "_plain", p.limit});
        }
    }
    ratios.push_back({"BM_Anomalies3000", "BM_Anomalies300", kAnomalyRatioLimit});
    for (const Ratio& r : ratios) {
        const auto over = reporter.times.find(r.over);
        const auto under = reporter.times.find(r.under);
        if (over == reporter.times.end() || under == reporter.times.end()) {
            continue; // filtered out
        }
        const double ratio = over->second / under->second;
        std::printf("  %-32s / %-31s %8.2f ms / %8.2f ms = %5.2f (limit %.1f)%s\n", r.over.c_str(), r.under.c_str(),
                    over->second, under->second, ratio, r.limit, ratio > r.limit ? "  OVER THE LIMIT" : "");
        if (ratio > r.limit) {
            status = 1;
        }
    }
    closeBig(files.stats);
    closeBig(files.bare);
    return status;
}
