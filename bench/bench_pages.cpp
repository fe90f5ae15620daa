// One refresh of each of the three ledger tabs (home, inbox, records) over a ledger of 100,000 transactions against
// the same refresh over one of 1,000 that holds the same recent records: the current month (the clock stands at
// 2024-05-15 12:00 in Shanghai), the hundred days before it that the anomaly baselines read, the same pending drafts,
// budgets and bills. The large ledger adds 99,000 older transactions with their committed drafts. The tabs read only
// what their month, their 500 or 200 rows and their baselines need, so the older records must not slow them: each
// large / small ratio (fastest of the interleaved runs each) must stay at or below 1.5.
//
// The home tab's balance is the one figure that sums the whole ledger; it is timed on its own (Balance) and left out
// of the home refresh, which draws the page from everything else it reads.
//
// The figures and ratios are printed at the end; the program exits with status 1 when a ratio is above the limit.

#include "ledger_core/budget_store.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"
#include "ledger_core/recurring_store.h"
#include "tavrin/app_state.h"
#include "tavrin/notifications/home_summary.h"
#include "tavrin/pages/home_data.h"
#include "tavrin/pages/home_page.h"
#include "tavrin/pages/inbox_page.h"
#include "tavrin/pages/transactions_page.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/secret_store.h"
#include "tavrin/settings_store.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/theme_scope.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tavrin;
using namespace Qt::StringLiterals;
using tavrin::bench::fastest;
using tavrin::bench::RatioReporter;

namespace {

constexpr double kRatioLimit = 1.5;
constexpr int kRepetitions = 7;
constexpr int kMonthRecords = 300;  // 2024-05-01 .. 05-15
constexpr int kRecentRecords = 700; // the hundred days before the month
constexpr int kOlderRecords = 99000;
constexpr int kPendingDrafts = 60;
constexpr qint64 kDayMs = 86'400'000;
constexpr int kShanghai = 480;

const QStringList kCategories{u"food"_s, u"transport"_s, u"shopping"_s, u"daily"_s, u"entertainment"_s};

QDateTime fixedNow() {
    return QDateTime::fromString(u"2024-05-15T12:00:00+08:00"_s, Qt::ISODate);
}

qint64 msOf(const QString& iso) {
    return fixedNow().fromString(iso, Qt::ISODate).toMSecsSinceEpoch();
}

// One ledger with its application state and the three tab pages, shown offscreen.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LedgerDatabase> db;
    std::unique_ptr<Ledger> ledger;
    MemorySecretStore secrets;
    std::unique_ptr<PlatformSettingsStore> store;
    AndroidNotificationSource notifications;
    std::unique_ptr<AppState> state;
    std::unique_ptr<QWidget> root;
    HomePage* home = nullptr;
    InboxPage* inbox = nullptr;
    TransactionsPage* records = nullptr;

    explicit Fixture(int older) {
        db = LedgerDatabase::open(dir.filePath(u"tavrin.db"_s));
        ledger = std::make_unique<Ledger>(*db, [] { return fixedNow(); });
        store = std::make_unique<PlatformSettingsStore>(dir.filePath(u"prefs.ini"_s), secrets);
        state = std::make_unique<AppState>(*ledger, *store, notifications);
        state->bootstrap();
        seed(older);
        root = std::make_unique<QWidget>();
        root->resize(420, 860);
        new AppScope(*state, root.get());
        new ThemeScope(root.get());
        home = new HomePage(
            *state, [] {}, root.get());
        inbox = new InboxPage(*state, root.get());
        records = new TransactionsPage(*state, root.get());
        for (QWidget* page : std::initializer_list<QWidget*>{home, inbox, records}) {
            page->setGeometry(root->rect());
        }
        root->show();
        QApplication::processEvents();
    }

    // Written directly, as a restore would: the same recent records in both ledgers, the older ones in the large.
    void seed(int older) {
        const qint64 monthStart = msOf(u"2024-05-01T08:00:00+08:00"_s);
        const qint64 recentStart = monthStart - 100 * kDayMs;
        const qint64 olderEnd = recentStart - kDayMs;
        const QString insertTx =
            u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
            "category_id,tags,source,status,created_at,updated_at) VALUES (?,?,?,?,'CNY',?,?,?,'[]',?, 'confirmed',?,?)"_s;
        const QString insertPosting =
            u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s;
        const QString insertDraft =
            u"INSERT INTO drafts(id,group_id,kind,source,payload,status,committed_transaction_id,created_at,"
            "resolved_at) VALUES (?,?,'create','chat','{}','committed',?,?,?)"_s;
        const auto add = [&](int i, qint64 at, bool withDraft) {
            const QString id = Ulid::next();
            const bool income = i % 23 == 0;
            const bool transfer = i % 17 == 0;
            const QString type = income ? u"income"_s : transfer ? u"transfer"_s : u"expense"_s;
            // Every 40th expense is far above the usual: the month has anomalies to show.
            const qint64 amount = income ? 800000 : (i % 40 == 7 ? 60000 : 800 + (i * 37) % 4000);
            const DbValue category = transfer ? DbValue() : DbValue(income ? u"salary"_s : kCategories[i % 5]);
            const DbValue description = i % 3 == 0 ? DbValue(u"午饭"_s + QString::number(i % 9)) : DbValue();
            db->execute(insertTx, {id, type, at, qint64(kShanghai), DbValue(u"商户"_s + QString::number(i % 50)),
                                   description, category, i % 4 == 0 ? u"chat"_s : u"manual"_s, at, at});
            const QString account = i % 2 ? u"wechat"_s : u"alipay"_s;
            db->execute(insertPosting, {Ulid::next(), id, account, income ? amount : -amount});
            if (transfer) {
                db->execute(insertPosting, {Ulid::next(), id, u"cash"_s, amount});
            }
            if (withDraft) {
                db->execute(insertDraft, {Ulid::next(), Ulid::next(), id, at, at});
            }
        };
        db->transaction([&] {
            for (int i = 0; i < kMonthRecords; ++i) {
                add(i, monthStart + qint64(i) * (14 * kDayMs / kMonthRecords), false);
            }
            for (int i = 0; i < kRecentRecords; ++i) {
                add(i + kMonthRecords, recentStart + qint64(i) * (100 * kDayMs / kRecentRecords), false);
            }
            for (int i = 0; i < older; ++i) {
                add(i, olderEnd - qint64(i) * (kDayMs / 30), true);
            }
        });
        db->execute(u"ANALYZE"_s);

        QList<DraftInput> inputs;
        for (int i = 0; i < kPendingDrafts; ++i) {
            DraftInput input;
            input.payload = Json{{"type", "expense"},     {"amount_minor", 1000 + i},
                                 {"currency", "CNY"},     {"account_id", "wechat"},
                                 {"category_id", "food"}, {"occurred_at", "2024-05-15T09:00:00+08:00"}};
            inputs.append(input);
            if (inputs.size() == 3) {
                ledger->propose(inputs, Source::chat);
                inputs.clear();
            }
        }
        ledger->budgets().create({10000, u"food"_s, u"吃饭"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        ledger->budgets().create({100000, std::nullopt, u"全部"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        ledger->budgets().create({20000, std::nullopt, u"本周"_s, BudgetPeriod::weekly, u"2024-05-13"_s});
        for (int i = 0; i < 3; ++i) {
            NewRecurring rule;
            rule.firstDue = u"2024-05-1"_s + QString::number(6 + i);
            rule.name = u"账单"_s + QString::number(i);
            rule.template_ = Json{{"type", "expense"},
                                  {"amount_minor", 300000},
                                  {"currency", "CNY"},
                                  {"account_id", "wechat"},
                                  {"category_id", "housing"}};
            ledger->recurring().create(rule);
        }
    }
};

Fixture* g_small = nullptr;
Fixture* g_large = nullptr;

void home(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        f.home->render(HomeData::readMonth(*f.state));
    }
}
void inbox(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        f.inbox->refresh();
    }
}
void records(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        f.records->refresh();
    }
}
void balance(benchmark::State& state, Fixture& f) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cnyBalance(*f.ledger));
    }
}

void BM_Home_small(benchmark::State& s) {
    home(s, *g_small);
}
void BM_Home_large(benchmark::State& s) {
    home(s, *g_large);
}
void BM_Inbox_small(benchmark::State& s) {
    inbox(s, *g_small);
}
void BM_Inbox_large(benchmark::State& s) {
    inbox(s, *g_large);
}
void BM_Records_small(benchmark::State& s) {
    records(s, *g_small);
}
void BM_Records_large(benchmark::State& s) {
    records(s, *g_large);
}
void BM_Balance_small(benchmark::State& s) {
    balance(s, *g_small);
}
void BM_Balance_large(benchmark::State& s) {
    balance(s, *g_large);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(kRepetitions);
    b->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_Home_small)->Apply(configure);
BENCHMARK(BM_Home_large)->Apply(configure);
BENCHMARK(BM_Inbox_small)->Apply(configure);
BENCHMARK(BM_Inbox_large)->Apply(configure);
BENCHMARK(BM_Records_small)->Apply(configure);
BENCHMARK(BM_Records_large)->Apply(configure);
BENCHMARK(BM_Balance_small)->Apply(configure);
BENCHMARK(BM_Balance_large)->Apply(configure);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", "Asia/Shanghai");
    }
    QApplication app(argc, argv);
    tavrin::bench::initializeInterleaved(argc, argv);

    Fixture small(0);
    Fixture large(kOlderRecords);
    g_small = &small;
    g_large = &large;
    std::printf(
        "Transactions: small %lld, large %lld; records listed %d and %d; pending drafts %d\n",
        qint64(small.ledger->listTransactions(kAllRows).size()),
        qint64(large.ledger->listTransactions(kAllRows).size()),
        [&] {
            small.records->refresh();
            return small.records->model()->transactionCount();
        }(),
        [&] {
            large.records->refresh();
            return large.records->model()->transactionCount();
        }(),
        int(small.state->inbox().size()));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nOne refresh, 100,000 / 1,000 transactions, fastest of %d runs each (limit %.1f):\n", kRepetitions,
                kRatioLimit);
    const bool within = tavrin::bench::printRatios(reporter,
                                                   {{"BM_Home_large", "BM_Home_small"},
                                                    {"BM_Inbox_large", "BM_Inbox_small"},
                                                    {"BM_Records_large", "BM_Records_small"}},
                                                   kRatioLimit);
    const auto bl = reporter.times.find("BM_Balance_large");
    const auto bs = reporter.times.find("BM_Balance_small");
    if (bl != reporter.times.end() && bs != reporter.times.end()) {
        std::printf("  Balance sum (whole ledger, on its own): %.2f ms / %.2f ms\n", bl->second, bs->second);
    }
    return within ? 0 : 1;
}
