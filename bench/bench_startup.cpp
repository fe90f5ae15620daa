// Start-up and theme switching, each beside its baseline in the same run:
// - Startup: the real program (a child process started with --exit-after-first-frame, offscreen, in folders of its
//   own) from process start to its first drawn frame, over a ledger of 100,000 confirmed transactions against the
//   same start over an empty ledger. The ratio must stay within 1.5.
// - ThemeSwitch: one switch of the shown window's theme (style sheet, palette, background) without animation, and
//   one animation step (an in-between theme applied), over the 100,000-transaction state.
// The figures are the fastest of five runs each; the program exits with status 1 when the start-up ratio is above
// the limit.

#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "tavrin/app_state.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/secret_store.h"
#include "tavrin/settings_store.h"
#include "tavrin/shell/startup_flow.h"
#include "tavrin/shell/tavrin_app.h"
#include "tavrin/widgets/theme_scope.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace tavrin;
using namespace Qt::StringLiterals;
using tavrin::bench::RatioReporter;

namespace {

constexpr int kTransactions = 100000;
constexpr double kRatioLimit = 1.5;

// 100,000 confirmed transactions over a year (one in ten a transfer with two legs), written by one statement each
// for the rows and the postings.
void seedTransactions(LedgerDatabase& db) {
    // The count is joined in, not formatted with arg(): the statement's printf pattern holds "%01...".
    const QString rows = u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "_s +
                         QString::number(kTransactions - 1) + u") "_s;
    db.execute(rows +
               u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
               "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
               "created_at,updated_at) "
               "SELECT printf('01HBENCHTX%016d', i), CASE WHEN i % 10 = 0 THEN 'transfer' ELSE 'expense' END, "
               "1704038400000 + i * 315000, 480, 'CNY', CASE WHEN i % 10 = 0 THEN NULL ELSE '商户' || (i % 50) END, "
               "NULL, CASE WHEN i % 10 = 0 THEN NULL WHEN i % 3 = 0 THEN 'shopping' ELSE 'food' END, '[]', "
               "'import', 'confirmed', 0.9, NULL, NULL, 'fp:' || i, '{}', 1704038400000 + i * 315000, "
               "1704038400000 + i * 315000 FROM n;"_s);
    db.execute(
        QStringLiteral("INSERT INTO postings(id,transaction_id,account_id,amount_minor) "
                       "SELECT 'p1' || id, id, 'wechat', -(100 + rowid % 5000) FROM transactions;"
                       "INSERT INTO postings(id,transaction_id,account_id,amount_minor) "
                       "SELECT 'p2' || id, id, 'alipay', 100 + rowid % 5000 FROM transactions WHERE type = 'transfer';"
                       "ANALYZE;"));
}

// A home folder for the child: XDG data (the ledger goes to <data>/tavrin/tavrin.db) and config.
struct Home {
    QTemporaryDir dir;
    QString data() const { return dir.filePath(u"data"_s); }
    QString config() const { return dir.filePath(u"config"_s); }
    QString ledgerPath() const { return QDir(data()).filePath(u"tavrin/tavrin.db"_s); }

    explicit Home(bool large) {
        QDir().mkpath(QDir(data()).filePath(u"tavrin"_s));
        QDir().mkpath(config());
        auto db = LedgerDatabase::open(ledgerPath());
        Ledger ledger(*db);
        if (large) {
            ledger.seedDefaultCategories();
            ledger.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
            ledger.createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
            ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
            seedTransactions(*db);
        }
    }
};

Home* g_empty = nullptr;
Home* g_large = nullptr;

// Milliseconds from starting the program to its "first-frame" line.
double startOnce(const Home& home) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_DATA_HOME"_s, home.data());
    env.insert(u"XDG_CONFIG_HOME"_s, home.config());
    env.insert(u"HOME"_s, home.dir.path());
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s); // no credential store: the same for both ledgers
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(TAVRIN_APP_PATH), {kExitAfterFirstFrame});
    if (!child.waitForStarted(10000)) {
        throw std::runtime_error("the program did not start");
    }
    QByteArray out;
    while (!out.contains("first-frame")) {
        if (!child.waitForReadyRead(30000)) {
            throw std::runtime_error("no first frame: " + child.readAllStandardError().toStdString());
        }
        out += child.readAllStandardOutput();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    child.waitForFinished(10000);
    return ms;
}

void BM_Startup_empty(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(startOnce(*g_empty) / 1000.0);
    }
}
BENCHMARK(BM_Startup_empty)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", tavrin::bench::fastest);

void BM_Startup_100k(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(startOnce(*g_large) / 1000.0);
    }
}
BENCHMARK(BM_Startup_100k)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", tavrin::bench::fastest);

// The window over the large ledger, shown offscreen.
struct Window {
    std::unique_ptr<LedgerDatabase> db = LedgerDatabase::open(g_large->ledgerPath());
    Ledger ledger{*db};
    MemorySecretStore secrets;
    PlatformSettingsStore store{g_large->dir.filePath(u"bench-prefs.ini"_s), secrets};
    AndroidNotificationSource notifications;
    AppState state{ledger, store, notifications};
    TavrinApp window{state};
    Window() {
        ThemeScope::setAnimationEnabled(false);
        window.show();
        QCoreApplication::processEvents();
    }
};

void BM_ThemeSwitch(benchmark::State& state) {
    Window w;
    int i = 0;
    for (auto _ : state) {
        const AppThemeSpec& spec = *appThemes()[++i % appThemes().size()];
        w.window.themeScope()->setTheme(spec, w.window.seed());
        w.window.repaint(); // the new theme drawn, background included
    }
}
BENCHMARK(BM_ThemeSwitch)
    ->Iterations(10)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", tavrin::bench::fastest);

void BM_ThemeAnimationStep(benchmark::State& state) {
    Window w;
    const BuiltTheme glass = themeById(u"glass"_s).theme(w.window.seed());
    const BuiltTheme ink = themeById(u"ink"_s).theme(w.window.seed());
    double t = 0;
    for (auto _ : state) {
        t = t > 0.9 ? 0.05 : t + 0.1;
        const BuiltTheme step = glass.lerp(ink, t);
        w.window.setPalette(step.palette);
        w.window.setStyleSheet(step.styleSheet);
        w.window.repaint();
    }
}
BENCHMARK(BM_ThemeAnimationStep)
    ->Iterations(10)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", tavrin::bench::fastest);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyApplicationFont(app);
    benchmark::Initialize(&argc, argv);
    Home empty(false);
    Home large(true);
    g_empty = &empty;
    g_large = &large;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double emptyMs = reporter.times["BM_Startup_empty"];
    const double largeMs = reporter.times["BM_Startup_100k"];
    const double ratio = emptyMs > 0 ? largeMs / emptyMs : 0;
    std::printf("\nstart-up to first frame: empty %.1f ms, 100,000 transactions %.1f ms, ratio %.2f (limit %.1f)\n",
                emptyMs, largeMs, ratio, kRatioLimit);
    // Manual and real times are kept in the benchmark's unit (ms).
    std::printf("theme switch: %.2f ms; one animation step: %.2f ms\n", reporter.times["BM_ThemeSwitch"],
                reporter.times["BM_ThemeAnimationStep"]);
    return ratio <= kRatioLimit ? 0 : 1;
}
