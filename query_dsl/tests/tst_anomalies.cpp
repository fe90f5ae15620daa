/*
 * Tests detectAnomalies on small hand-made ledgers and on a large pseudo-random one. Each case
 * adds expenses to an EngineFixture and runs the detector over a date range. It compares the
 * output, flattened by text(), both with an expected string and with reference(). reference
 * recomputes every judged expense's baseline from scratch: same-currency expenses in the 90 days
 * before its local day, by category when there are at least five, otherwise overall when there are
 * at least ten. It flags amounts above the larger of three times the median and mean plus two
 * standard deviations, as long as the median is positive.
 */
#include "common/errors.h"
#include "common/json.h"
#include "query_dsl/anomalies.h"
#include "query_dsl/date_range.h"
#include "test_support/engine_fixture.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The default judged range is March 2025; every hand-made case is built around 10 March.
const QString kFrom = u"2025-03-01"_s;
const QString kTo = u"2025-03-31"_s;

// "id|median|ratio|basis" per anomaly, joined by ";".
QString text(const QList<Anomaly>& anomalies) {
    QStringList out;
    for (const Anomaly& a : anomalies) {
        // The ratio is printed with 17 significant digits, so even the smallest difference between
        // two doubles shows up as a text mismatch.
        out.append(a.transaction.id + u'|' + QString::number(a.baselineMedianMinor) + u'|' +
                   QString::number(a.ratio, 'g', 17) + u'|' + a.basis);
    }
    return out.join(u';');
}

// The plain reading, expense by expense over the whole read, as the oracle for the sliding baselines.
QList<Anomaly> reference(Ledger& ledger, const QString& from, const QString& to) {
    TransactionFilter f;
    f.type = TransactionType::expense;
    // Reads one day more than needed at each end: from 91 days before the start to two days past
    // the end. Which expenses are judged, and which go into a baseline, is then decided by local
    // date and the window start below.
    f.from = parseRangeDate(from).startOfDay(Qt::UTC).addDays(-91);
    f.to = parseRangeDate(to).startOfDay(Qt::UTC).addDays(2);
    const QList<Transaction> all = ledger.listTransactions(kAllRows, f);
    // Normalizing turns a range written as 2025-02-30 into 2025-03-02 before the text comparison
    // of local dates.
    const DateRange days = DateRange{from, to}.normalized();
    QList<Anomaly> out;
    for (const Transaction& e : all) {
        const QString d = e.occurredAt.localDate();
        if (d < days.from || d > days.to) {
            continue;
        }
        // The window starts at the judged day's 00:00 UTC minus 90 days, converted to microseconds
        // to match utcMicros. For 2025-03-10 that is 2024-12-10T00:00Z.
        const qint64 windowStart = parseRangeDate(d).startOfDay(Qt::UTC).addDays(-90).toMSecsSinceEpoch() * 1000;
        std::vector<qint64> window;
        std::vector<qint64> same;
        for (const Transaction& t : all) {
            // Leaves out the judged expense itself, other currencies, anything at or before the
            // window start, and anything on a later local day. An expense later on the same day
            // still counts, whatever its time.
            if (t.id == e.id || t.currency != e.currency || t.occurredAt.utcMicros() <= windowStart ||
                t.occurredAt.localDate() > d) {
                continue;
            }
            window.push_back(t.amountMinor());
            // categoryId is an optional, so two expenses with no category count as the same
            // category.
            if (t.categoryId == e.categoryId) {
                same.push_back(t.amountMinor());
            }
        }
        std::vector<qint64> baseline = same;
        QString basis = kAnomalyBasisCategory;
        // With four food expenses and eight transport ones, the overall window holds twelve and is
        // used. With four and four it holds eight, and the expense is skipped unjudged.
        if (same.size() < 5) {
            if (window.size() < 10) {
                continue;
            }
            baseline = window;
            basis = kAnomalyBasisOverall;
        }
        std::sort(baseline.begin(), baseline.end());
        const size_t n = baseline.size();
        // For an even count this takes the upper middle: six values 900, 1000, 1000, 1100, 1200,
        // 3500 give index 3, which is 1100.
        const qint64 median = baseline[n / 2];
        double sum = 0;
        for (qint64 a : baseline) {
            sum += double(a);
        }
        const double mean = sum / double(n);
        double squares = 0;
        for (qint64 a : baseline) {
            squares += (double(a) - mean) * (double(a) - mean);
        }
        // This is the population deviation (divided by n). For the five February food amounts,
        // mean 1040, it comes to about 102.
        const double sd = std::sqrt(squares / double(n));
        // For the five food amounts: max(3 × 1000, 1040 + 204) = 3000. So 3500 is flagged with
        // ratio 3.5, and exactly 3000 is not.
        const double threshold = std::max(3.0 * double(median), mean + 2.0 * sd);
        // Requiring a positive median keeps zero baselines from flagging anything and avoids
        // dividing by zero in the ratio.
        if (double(e.amountMinor()) > threshold && median > 0) {
            out.append(Anomaly{e, median, double(e.amountMinor()) / double(median), basis});
        }
    }
    // The sort is stable, so anomalies with equal ratios keep ledger order, which the detector's
    // output must match.
    std::stable_sort(out.begin(), out.end(), [](const Anomaly& a, const Anomaly& b) { return a.ratio > b.ratio; });
    return out;
}

// Expenses given as "day time amount category" lines ("2025-02-03 12:00 1000 food"; "-" for no category,
// "usd:" before the amount for dollars).
void addAll(test::EngineFixture& f, const QStringList& lines) {
    for (const QString& line : lines) {
        // Fields are split on single spaces. The time field is either "12:00" or a longer form
        // such as "08:00:00.000".
        const QStringList p = line.split(u' ');
        QString amount = p[2];
        QString currency = u"CNY"_s;
        if (amount.startsWith(u"usd:"_s)) {
            amount = amount.mid(4);
            currency = u"USD"_s;
        }
        // A five-character time gets ":00" seconds. Every time is at +08:00, so "2025-02-03 12:00"
        // becomes "2025-02-03T12:00:00+08:00".
        const QString at = p[0] + u'T' + p[1] + (p[1].size() == 5 ? u":00"_s : QString()) + u"+08:00"_s;
        // A category of "-" means the expense has none.
        f.expense(at, amount.toLongLong(), p[3] == u"-" ? std::nullopt : std::optional<QString>(p[3]), currency);
    }
}

// Five food expenses in February: median 1000, mean 1040, standard deviation about 102.
const QStringList kFiveFood{u"2025-02-03 12:00 900 food"_s, u"2025-02-05 12:00 1000 food"_s,
                            u"2025-02-08 12:00 1000 food"_s, u"2025-02-12 12:00 1100 food"_s,
                            u"2025-02-20 12:00 1200 food"_s};

} // namespace

class TestAnomalies : public QObject {
    Q_OBJECT
private slots:
    void baselines_data() {
        QTest::addColumn<QStringList>("lines");
        // Every row ends with the expense to be judged, so lastId names it when "@" is replaced.
        QTest::addColumn<QString>("expected"); // with "@" for the id of the last line
        QTest::newRow("above three times the category median")
            << (kFiveFood + QStringList{u"2025-03-10 12:00 3500 food"_s}) << u"@|1000|3.5|category"_s;
        // 3000 equals the threshold max(3000, 1244); the test is strictly greater than.
        QTest::newRow("exactly three times is not above")
            << (kFiveFood + QStringList{u"2025-03-10 12:00 3000 food"_s}) << QString();
        // Only four other food expenses, fewer than five, so the baseline falls back to all twelve
        // other expenses. Every one is 1000, giving median 1000, deviation 0 and threshold 3000.
        QTest::newRow("four of the category, twelve in all: overall")
            << QStringList{u"2025-02-01 12:00 1000 food"_s,      u"2025-02-02 12:00 1000 food"_s,
                           u"2025-02-03 12:00 1000 food"_s,      u"2025-02-04 12:00 1000 food"_s,
                           u"2025-02-05 12:00 1000 transport"_s, u"2025-02-06 12:00 1000 transport"_s,
                           u"2025-02-07 12:00 1000 transport"_s, u"2025-02-08 12:00 1000 transport"_s,
                           u"2025-02-09 12:00 1000 transport"_s, u"2025-02-10 12:00 1000 transport"_s,
                           u"2025-02-11 12:00 1000 transport"_s, u"2025-02-12 12:00 1000 transport"_s,
                           u"2025-03-10 12:00 3500 food"_s}
            << u"@|1000|3.5|overall"_s;
        // Eight other expenses are below the ten the overall fallback needs, so the 3500 is never
        // judged.
        QTest::newRow("four of the category, nine in all: not judged")
            << QStringList{u"2025-02-01 12:00 1000 food"_s,      u"2025-02-02 12:00 1000 food"_s,
                           u"2025-02-03 12:00 1000 food"_s,      u"2025-02-04 12:00 1000 food"_s,
                           u"2025-02-05 12:00 1000 transport"_s, u"2025-02-06 12:00 1000 transport"_s,
                           u"2025-02-07 12:00 1000 transport"_s, u"2025-02-08 12:00 1000 transport"_s,
                           u"2025-03-10 12:00 3500 food"_s}
            << QString();
        // The threshold here is 0 and 3500 exceeds it, but the zero median alone stops the flag.
        QTest::newRow("a median of zero flags nothing")
            << QStringList{u"2025-02-01 12:00 0 food"_s, u"2025-02-02 12:00 0 food"_s, u"2025-02-03 12:00 0 food"_s,
                           u"2025-02-04 12:00 0 food"_s, u"2025-02-05 12:00 0 food"_s, u"2025-03-10 12:00 3500 food"_s}
            << QString();
        QTest::newRow("no category is a category")
            << QStringList{u"2025-02-03 12:00 900 -"_s,  u"2025-02-05 12:00 1000 -"_s, u"2025-02-08 12:00 1000 -"_s,
                           u"2025-02-12 12:00 1100 -"_s, u"2025-02-20 12:00 1200 -"_s, u"2025-03-10 12:00 3500 -"_s}
            << u"@|1000|3.5|category"_s;
        // The dollar expenses are not in the yuan expense's window, which is therefore empty and
        // too small to judge.
        QTest::newRow("another currency is no baseline")
            << QStringList{u"2025-02-03 12:00 usd:900 food"_s,  u"2025-02-05 12:00 usd:1000 food"_s,
                           u"2025-02-08 12:00 usd:1000 food"_s, u"2025-02-12 12:00 usd:1100 food"_s,
                           u"2025-02-20 12:00 usd:1200 food"_s, u"2025-03-10 12:00 3500 food"_s}
            << QString();
        // The window's start is the day at 00:00 UTC less 90 days: 2024-12-10T00:00Z for the 10th of March.
        QTest::newRow("at the window's start: outside")
            << QStringList{u"2024-12-10 08:00:00.000 900 food"_s, u"2025-02-05 12:00 1000 food"_s,
                           u"2025-02-08 12:00 1000 food"_s,       u"2025-02-12 12:00 1100 food"_s,
                           u"2025-02-20 12:00 1200 food"_s,       u"2025-03-10 12:00 3500 food"_s}
            << QString();
        // At +08:00, 08:00 on 10 December is exactly 2024-12-10T00:00Z. In the row above, that 900
        // falls on the window start and is left out, leaving four food expenses. One millisecond
        // later it is inside, making five.
        QTest::newRow("just after the window's start: inside")
            << QStringList{u"2024-12-10 08:00:00.001 900 food"_s, u"2025-02-05 12:00 1000 food"_s,
                           u"2025-02-08 12:00 1000 food"_s,       u"2025-02-12 12:00 1100 food"_s,
                           u"2025-02-20 12:00 1200 food"_s,       u"2025-03-10 12:00 3500 food"_s}
            << u"@|1000|3.5|category"_s;
        // The 1200 is later in time than the judged 12:00 expense, but it is on the same local
        // day, so it is in the baseline.
        QTest::newRow("later the same day counts")
            << QStringList{u"2025-02-03 12:00 900 food"_s,  u"2025-02-05 12:00 1000 food"_s,
                           u"2025-02-08 12:00 1000 food"_s, u"2025-02-12 12:00 1100 food"_s,
                           u"2025-03-10 23:00 1200 food"_s, u"2025-03-10 12:00 3500 food"_s}
            << u"@|1000|3.5|category"_s;
        // An expense on the next local day is outside, leaving four food expenses and eight in
        // all, so nothing is judged.
        QTest::newRow("the next day does not")
            << QStringList{u"2025-02-03 12:00 900 food"_s,  u"2025-02-05 12:00 1000 food"_s,
                           u"2025-02-08 12:00 1000 food"_s, u"2025-02-12 12:00 1100 food"_s,
                           u"2025-03-11 08:00 1200 food"_s, u"2025-03-10 12:00 3500 food"_s}
            << QString();
        // The April expense would be flagged, but only expenses inside the March range are judged.
        QTest::newRow("outside the range: not judged")
            << (kFiveFood + QStringList{u"2025-04-01 12:00 3500 food"_s}) << QString();
    }
    void baselines() {
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        test::EngineFixture f;
        addAll(f, lines);
        const QList<Anomaly> got = detectAnomalies(f.ledger(), kFrom, kTo);
        // The expected text is checked first, then agreement with the reference, so a case where
        // both are wrong in the same way still fails.
        QCOMPARE(text(got), QString(expected).replace(u"@"_s, f.lastId()));
        QCOMPARE(text(got), text(reference(f.ledger(), kFrom, kTo)));
    }

    // The second outlier's baseline has median 1100 and threshold max(3300, about 3293) = 3300.
    // Its ratio, 5000/1100 ≈ 4.55, beats 3.5, so it comes first.
    void highestRatioFirst() {
        // The first outlier is part of the second one's baseline (900 ... 1200, 3500): median 1100.
        test::EngineFixture f;
        // The first outlier is added together with the five food expenses, so lastId after this
        // call names the 3500.
        addAll(f, kFiveFood + QStringList{u"2025-03-05 12:00 3500 food"_s});
        const QString first = f.lastId();
        addAll(f, {u"2025-03-06 12:00 5000 food"_s});
        const QString second = f.lastId();
        const QList<Anomaly> got = detectAnomalies(f.ledger(), kFrom, kTo);
        QCOMPARE(text(got), second + u"|1100|"_s + QString::number(5000.0 / 1100.0, 'g', 17) + u"|category;"_s + first +
                                u"|1000|3.5|category"_s);
    }

    void daysThatDoNotExist() {
        // 2025-02-30 is 2025-03-02: an outlier on the 1st is outside, one on the 10th inside.
        test::EngineFixture f;
        addAll(f, kFiveFood + QStringList{u"2025-03-01 12:00 4000 food"_s});
        addAll(f, {u"2025-03-10 12:00 9000 food"_s});
        // A start of 2025-02-30 normalizes to 2025-03-02, leaving the 1 March 4000 out of the
        // judged days but inside the 10 March expense's baseline.
        const QList<Anomaly> got = detectAnomalies(f.ledger(), u"2025-02-30"_s, u"2025-03-31"_s);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().transaction.id, f.lastId());
        // A reversed range yields an empty list rather than an error.
        QVERIFY(detectAnomalies(f.ledger(), u"2025-03-31"_s, u"2025-03-30"_s).isEmpty());
        // A range day with a one-digit month fails the shape check.
        QVERIFY_THROWS_EXCEPTION(FormatError, detectAnomalies(f.ledger(), u"2025-3-1"_s, kTo));
    }

    void json() {
        test::EngineFixture f;
        addAll(f, kFiveFood + QStringList{u"2025-03-10 12:00 3500 food"_s});
        const QList<Anomaly> got = detectAnomalies(f.ledger(), kFrom, kTo);
        QCOMPARE(got.size(), 1);
        // The record flattens the transaction to its id, amount and category, next to the baseline
        // fields.
        QCOMPARE(dumpJson(got.first().toJson()),
                 dumpJson(parseJson((uR"({"transaction_id":")"_s + f.lastId() +
                                     uR"(","amount_minor":3500,"category_id":"food","baseline_median_minor":1000,)"
                                     uR"("ratio":3.5,"basis":"category"})"_s)
                                        .toUtf8())));
        // The record comes whole, postings and all.
        QCOMPARE(got.first().transaction, *f.ledger().transaction(f.lastId()));
        Anomaly bare = got.first();
        bare.transaction.categoryId.reset();
        // An expense with no category writes category_id as JSON null, not as an absent key.
        QVERIFY(bare.toJson()["category_id"].is_null());
    }

    void emptyLedger() {
        test::EngineFixture f;
        // A ledger with no expenses gives no anomalies and no error.
        QVERIFY(detectAnomalies(f.ledger(), kFrom, kTo).isEmpty());
    }

    // A varied ledger: several categories and currencies, three offsets, runs of equal amounts and outliers; the
    // sliding baselines agree with the plain expense-by-expense reading.
    void agreesWithThePlainReading() {
        test::EngineFixture f;
        quint32 seed = 777;
        // A fixed-seed linear congruential generator makes the 700 expenses the same on every run.
        // Shifting away the low 8 bits avoids their short cycles.
        const auto next = [&](quint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const QStringList categories{u"food"_s, u"transport"_s, u"daily"_s, QString()};
        const QStringList offsets{u"+08:00"_s, u"-05:00"_s, u"+14:00"_s};
        for (int i = 0; i < 700; ++i) {
            // Days run from 2024-11-15 over 140 days, so the earliest March expenses have
            // baselines reaching back into the generated data.
            const QDate day = QDate(2024, 11, 15).addDays(next(140));
            const QString at = day.toString(u"yyyy-MM-dd"_s) + u'T' +
                               QString::number(next(24)).rightJustified(2, u'0') + u":00:00"_s + offsets[int(next(3))];
            qint64 amount = 500 + qint64(next(8)) * 100;
            // About one in 25 amounts is multiplied by 5 to 9 so that outliers occur. The amounts
            // otherwise repeat in steps of 100, giving runs of equal values.
            if (next(25) == 0) {
                amount *= 5 + qint64(next(5)); // an outlier
            }
            const QString category = categories[int(next(4))];
            f.expense(at, amount, category.isEmpty() ? std::nullopt : std::optional<QString>(category),
                      next(8) == 0 ? u"USD"_s : u"CNY"_s);
        }
        for (const auto& [from, to] : {std::pair{kFrom, kTo}, std::pair{u"2025-02-01"_s, u"2025-02-28"_s},
                                       std::pair{u"2025-01-10"_s, u"2025-03-31"_s}}) {
            const QList<Anomaly> got = detectAnomalies(f.ledger(), from, to);
            // Requiring at least one anomaly keeps the agreement check from passing on two empty
            // lists.
            QVERIFY(!got.isEmpty());
            QCOMPARE(text(got), text(reference(f.ledger(), from, to)));
        }
    }
};

// QTEST_GUILESS_MAIN supplies a main that runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestAnomalies)
#include "tst_anomalies.moc"
