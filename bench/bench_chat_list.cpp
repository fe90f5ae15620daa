// The conversation's message list: appending one message and scrolling to the end, with 50 and with 5,000
// messages already in the list. The list makes widgets only for the rows on screen, so the cost must not grow
// with the length of the conversation (the limit: twice the cost at 50). Also times saving the stored history,
// which keeps the newest 200 messages whatever the length.

#include "bench_support.h"

#include "tavrin/chat/chat_history.h"
#include "tavrin/chat/chat_message_model.h"
#include "tavrin/pages/chat_views.h"
#include "tavrin/widgets/lazy_list_view.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {
namespace {

constexpr int kRepetitions = 5;
// Only the append-and-scroll pair is held to this in main; the save pair's ratio is printed but
// never fails the run.
constexpr double kRatioLimit = 2.0;

// Three rows with values 1000, 2000 and 3000 in minor units and counts 1, 2 and 3, so matchedCount
// is their sum, 6.
QueryResult sampleResult() {
    QueryResult result;
    result.query.timeRange = DateRange{u"2024-05-01"_s, u"2024-05-31"_s};
    for (int i = 0; i < 3; ++i) {
        QueryRow row;
        row.key = row.label = u"分类 %1"_s.arg(i);
        row.currency = u"CNY"_s;
        row.valueMinor = 1000 * (i + 1);
        row.count = i + 1;
        result.rows.append(row);
    }
    result.matchedCount = 6;
    return result;
}

// The n-th message of a made-up conversation: a sentence, an answer card now and then, a reply.
ChatMessage message(int n) {
    switch (n % 3) {
    case 0:
        return ChatMessage::user(u"午饭花了 %1"_s.arg(n % 97));
    case 1:
        // Cases 0 and 2 of n % 3 give a user line and a short reply. In case 1, n % 9 == 1 picks a
        // query card, at n = 1, 10, 19 and so on, so one message in nine is a card.
        return n % 9 == 1 ? ChatMessage::query(sampleResult(), u"规则解析"_s)
                          : ChatMessage::text(u"记下了第 %1 句，稍后在卡片里确认就好。"_s.arg(n));
    default:
        return ChatMessage::text(u"好的。"_s);
    }
}

// A list shown at the size of the window, filled with n messages and scrolled to its end.
struct ShownList {
    ChatMessageModel model;
    LazyListView view;

    // The view is sized before it gets its model and is shown, so it knows how many rows fit on
    // screen. The row factory captures this, so the view reads this object's model for as long as
    // it lives.
    explicit ShownList(int n) {
        view.resize(440, 700);
        view.setModel(&model);
        view.setRowFactory([this](int row) -> QWidget* {
            const ChatMessage& m = model.at(row);
            switch (m.kind()) {
            case ChatMessageKind::user:
                return new ChatBubble(m.body());
            case ChatMessageKind::query:
                return new QueryCard(*m.result(), m.meta());
            default:
                return messageLabel(m.body(), "msgText", false);
            }
        });
        QList<ChatMessage> messages;
        for (int i = 0; i < n; ++i) {
            messages.append(message(i));
        }
        // All n messages go in as one batch rather than n separate appends.
        model.append(messages);
        view.show();
        view.scrollToEnd(false);
        settle();
    }
    // Each of the three rounds handles pending events and then runs queued deferred deletions. The
    // cost of widgets dropped by a scroll therefore lands in the iteration that caused it.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

void appendAndScroll(benchmark::State& state) {
    // The list is filled and settled here, before the timed loop starts.
    ShownList list(static_cast<int>(state.range(0)));
    // n continues the made-up conversation, so the iteration that starts at 50 appends message 50.
    // After 200 iterations that list holds 250 messages.
    int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        list.model.append(message(n++));
        list.view.scrollToEnd(false);
        ShownList::settle();
    }
    // Once the loop ends, n - 1 is the last row's index, and the view must be at its end with a
    // widget built for that row.
    if (!list.view.isAtEnd() || !list.view.rowWidget(n - 1)) {
        state.SkipWithError("the list did not reach its end");
    }
}

void saveHistory(benchmark::State& state) {
    QTemporaryDir dir;
    // The history file lives in a temporary directory that is removed when the benchmark returns.
    const ChatHistory history(dir.filePath(u"prefs.ini"_s));
    QList<ChatMessage> messages;
    for (int i = 0; i < state.range(0); ++i) {
        messages.append(message(i));
    }
    for (auto _ : state) {
        // Every iteration saves the same full list, so the 5,000 case passes all of them and the
        // history's stored limit decides what is written.
        benchmark::DoNotOptimize(history.save(messages));
    }
}

// The four wrappers exist so that each benchmark has its own name, which main uses to look up the
// reported times.
void BM_AppendScroll50(benchmark::State& state) {
    appendAndScroll(state);
}
void BM_AppendScroll5000(benchmark::State& state) {
    appendAndScroll(state);
}
void BM_SaveHistory50(benchmark::State& state) {
    saveHistory(state);
}
void BM_SaveHistory5000(benchmark::State& state) {
    saveHistory(state);
}

void configure(benchmark::internal::Benchmark* b, int iterations) {
    // The counts are fixed: 200 iterations per run for appending and 20 for saving. The fastest of
    // the repetitions is kept as the "min" statistic.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)->Repetitions(kRepetitions);
    b->ComputeStatistics("min", bench::fastest);
}

BENCHMARK(BM_AppendScroll50)->Arg(50)->Apply([](auto* b) { configure(b, 200); });
BENCHMARK(BM_AppendScroll5000)->Arg(5000)->Apply([](auto* b) { configure(b, 200); });
BENCHMARK(BM_SaveHistory50)->Arg(50)->Apply([](auto* b) { configure(b, 20); });
BENCHMARK(BM_SaveHistory5000)->Arg(5000)->Apply([](auto* b) { configure(b, 20); });

} // namespace
} // namespace tavrin

int main(int argc, char** argv) {
    // This sets the offscreen platform only when the caller has not chosen one, so the widgets can
    // run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The QApplication must exist before any benchmark builds widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tavrin::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int status = 0;
    std::printf("\nRatios, fastest of %d runs each:\n", tavrin::kRepetitions);
    const std::pair<const char*, const char*> pairs[] = {{"BM_AppendScroll5000", "BM_AppendScroll50"},
                                                         {"BM_SaveHistory5000", "BM_SaveHistory50"}};
    for (const auto& [over, under] : pairs) {
        const auto a = reporter.times.find(over);
        const auto b = reporter.times.find(under);
        // A pair with a side missing, such as one left out of a filtered run, is skipped rather
        // than failed.
        if (a == reporter.times.end() || b == reporter.times.end()) {
            continue;
        }
        // For example, 3.0 ms at 5,000 over 1.2 ms at 50 gives 2.5, which is above the limit, so
        // the exit status becomes 1.
        const double ratio = a->second / b->second;
        const bool limited = std::string(over) == "BM_AppendScroll5000";
        std::printf("  %-20s / %-18s %8.3f ms / %8.3f ms = %5.2f%s\n", over, under, a->second, b->second, ratio,
                    limited && ratio > tavrin::kRatioLimit ? "  OVER THE LIMIT (2)" : "");
        if (limited && ratio > tavrin::kRatioLimit) {
            status = 1;
        }
    }
    std::printf("  (saving keeps the newest %lld messages, so it stops growing there)\n",
                static_cast<long long>(tavrin::ChatHistory::kStoredLimit));
    return status;
}
