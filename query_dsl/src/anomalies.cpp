#include "query_dsl/anomalies.h"

#include "common/json.h"
#include "ledger_core/ledger.h"
#include "query_dsl/date_range.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

__extension__ typedef __int128 Int128;

constexpr qint64 kMillisPerMinute = 60000;
constexpr qint64 kMillisPerDay = qint64(86400) * 1000;

const QString kColumnId = u"id"_s;
const QString kColumnAt = u"occurred_at_ms"_s;
const QString kColumnOffset = u"tz_offset_min"_s;
const QString kColumnCurrency = u"currency"_s;
const QString kColumnCategory = u"category_id"_s;
const QString kColumnAmount = u"amount"_s;
const QString kColumnTransactionId = u"transaction_id"_s;
// Ledger::listTransactions' selection and order, with each amount as Transaction::amountMinor makes it (the largest
// absolute posting, 0 without postings).
const QString kSelectExpenses =
    u"SELECT t.id, t.occurred_at_ms, t.tz_offset_min, t.currency, t.category_id, "
    "COALESCE((SELECT MAX(ABS(p.amount_minor)) FROM postings p WHERE p.transaction_id = t.id), 0) AS amount "
    "FROM transactions t WHERE t.status = ? AND t.type = ? AND t.occurred_at_ms >= ? AND t.occurred_at_ms < ? "
    "ORDER BY t.occurred_at_ms DESC, t.created_at DESC, t.rowid DESC"_s;
const QString kSelectTransactionsOf = u"SELECT * FROM transactions WHERE id IN (SELECT value FROM json_each(?))"_s;
// Negative legs first, as the ledger orders them.
const QString kSelectPostingsOf =
    u"SELECT * FROM postings WHERE transaction_id IN (SELECT value FROM json_each(?)) ORDER BY amount_minor, rowid"_s;
constexpr int kWindowDays = 90;
constexpr int kReadDaysBefore = 91;
constexpr qint64 kMinCategoryBaseline = 5;
constexpr qint64 kMinOverallBaseline = 10;
constexpr double kMedianFactor = 3.0;
constexpr double kDeviationFactor = 2.0;
constexpr int kNewtonSteps = 40;
// Below this every sum the variance needs is exact in 128 bits for any count a ledger can hold; a baseline holding a
// larger amount (over 42 million in minor units of a hundredth) is summed value by value instead.
constexpr qint64 kExactAmountLimit = qint64(1) << 32;

qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

qint64 epochDay(const QDate& day) {
    return QDate(1970, 1, 1).daysTo(day);
}

// A multiset of amounts drawn from a known set of values: order statistics through a Fenwick tree over the values'
// ranks, and the count, sum and sum of squares kept as items come and go.
class AmountBag {
public:
    explicit AmountBag(std::vector<qint64> values) : m_values(std::move(values)) {
        std::sort(m_values.begin(), m_values.end());
        m_values.erase(std::unique(m_values.begin(), m_values.end()), m_values.end());
        m_tree.assign(m_values.size() + 1, 0);
        m_counts.assign(m_values.size(), 0);
    }

    void add(qint64 value) { change(value, +1); }
    void remove(qint64 value) { change(value, -1); }

    qint64 size() const { return m_size; }

    // The k-th smallest item, 0-based; k < size().
    qint64 kth(qint64 k) const {
        size_t pos = 0;
        qint64 rest = k + 1;
        size_t step = 1;
        while (step * 2 <= m_values.size()) {
            step *= 2;
        }
        for (; step > 0; step /= 2) {
            if (pos + step <= m_values.size() && m_tree[pos + step] < rest) {
                pos += step;
                rest -= m_tree[pos];
            }
        }
        return m_values[pos]; // pos is the 0-based rank of the first prefix reaching k + 1
    }

    double mean() const { return static_cast<double>(m_sum) / static_cast<double>(m_size); }

    // The population variance.
    double variance() const {
        const double n = static_cast<double>(m_size);
        if (m_large == 0) {
            // n * sum(a^2) - (sum a)^2, exact: each amount is below 2^32 and the count below 2^30.
            const Int128 numerator = Int128(m_size) * m_sumSquares - m_sum * m_sum;
            return static_cast<double>(numerator) / (n * n);
        }
        const double mu = mean();
        double squares = 0.0;
        for (size_t i = 0; i < m_values.size(); ++i) {
            if (m_counts[i] != 0) {
                const double d = static_cast<double>(m_values[i]) - mu;
                squares += static_cast<double>(m_counts[i]) * d * d;
            }
        }
        return squares / n;
    }

private:
    void change(qint64 value, int delta) {
        const size_t rank = size_t(std::lower_bound(m_values.begin(), m_values.end(), value) - m_values.begin());
        for (size_t i = rank + 1; i < m_tree.size(); i += i & (~i + 1)) {
            m_tree[i] += delta;
        }
        m_counts[rank] += delta;
        m_size += delta;
        m_sum += Int128(value) * delta;
        if (value >= kExactAmountLimit) {
            m_large += delta;
        } else {
            m_sumSquares += Int128(value) * value * delta;
        }
    }

    std::vector<qint64> m_values; // ascending, distinct
    std::vector<qint64> m_tree;   // Fenwick tree of the counts by rank, 1-based
    std::vector<qint64> m_counts;
    qint64 m_size = 0;
    qint64 m_large = 0; // items at or above kExactAmountLimit
    Int128 m_sum = 0;
    Int128 m_sumSquares = 0; // of the items below kExactAmountLimit
};

// One expense of the read, with what the sweep needs of it.
struct Item {
    qint64 amount = 0;
    qint64 localDay = 0; // in the window of days from its own local day ...
    qint64 lastDay = 0;  // ... to the last day whose window start lies before its instant
    int overall = 0;     // its currency's bag
    int category = 0;    // its currency's and category's bag
};

double standardDeviation(double variance) {
    if (variance == 0.0) {
        return 0.0;
    }
    double x = variance;
    for (int i = 0; i < kNewtonSteps; ++i) {
        x = (x + variance / x) * 0.5;
    }
    return x;
}

} // namespace

Json Anomaly::toJson() const {
    Json j = Json::object();
    j["transaction_id"] = toStd(transaction.id);
    j["amount_minor"] = transaction.amountMinor();
    j["category_id"] = transaction.categoryId ? Json(toStd(*transaction.categoryId)) : Json(nullptr);
    j["baseline_median_minor"] = baselineMedianMinor;
    j["ratio"] = ratio;
    j["basis"] = toStd(basis);
    return j;
}

QList<Anomaly> detectAnomalies(Ledger& ledger, const QString& from, const QString& to) {
    const QDate first = parseRangeDate(from);
    const QDate last = parseRangeDate(to);
    // The confirmed expenses of the range and the 91 days before it, newest first as Ledger::listTransactions reads
    // them, with only what the baselines need; the records found unusual are read whole at the end.
    const QList<DbRow> read =
        ledger.db().select(kSelectExpenses, {dbName(TransactionStatus::confirmed), dbName(TransactionType::expense),
                                             first.startOfDay(Qt::UTC).addDays(-kReadDaysBefore).toMSecsSinceEpoch(),
                                             last.startOfDay(Qt::UTC).addDays(2).toMSecsSinceEpoch()});

    // Bags per currency and per currency and category (two missing categories are the same category).
    QHash<QString, int> bagIndex;
    std::vector<std::vector<qint64>> bagValues;
    const auto bagFor = [&](const QString& key) {
        const auto found = bagIndex.constFind(key);
        if (found != bagIndex.constEnd()) {
            return *found;
        }
        const int index = int(bagValues.size());
        bagIndex.insert(key, index);
        bagValues.emplace_back();
        return index;
    };
    std::vector<Item> items;
    items.reserve(size_t(read.size()));
    for (const DbRow& row : read) {
        const qint64 ms = rowInt(row, kColumnAt);
        const qint64 wallMs = ms + rowInt(row, kColumnOffset) * kMillisPerMinute;
        const QString currency = rowText(row, kColumnCurrency);
        const std::optional<QString> category = rowOptText(row, kColumnCategory);
        Item item;
        item.amount = rowInt(row, kColumnAmount);
        item.localDay = floorDiv(wallMs, kMillisPerDay);
        // T counts for day d while its instant is after d 00:00 UTC minus 90 days.
        item.lastDay = floorDiv(ms + kWindowDays * kMillisPerDay - 1, kMillisPerDay);
        item.overall = bagFor(u"c:"_s + currency);
        item.category = bagFor(u"k:"_s + currency + u'|' + (category ? u"="_s + *category : u"-"_s));
        bagValues[size_t(item.overall)].push_back(item.amount);
        bagValues[size_t(item.category)].push_back(item.amount);
        items.push_back(item);
    }
    std::vector<AmountBag> bags;
    bags.reserve(bagValues.size());
    for (std::vector<qint64>& values : bagValues) {
        bags.emplace_back(std::move(values));
    }

    // The expenses to judge, by day; those of one day keep the read's order.
    const qint64 firstDay = epochDay(first);
    const qint64 lastDay = epochDay(last);
    std::vector<size_t> judged;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].localDay >= firstDay && items[i].localDay <= lastDay) {
            judged.push_back(i);
        }
    }
    std::stable_sort(judged.begin(), judged.end(),
                     [&](size_t a, size_t b) { return items[a].localDay < items[b].localDay; });

    std::vector<size_t> byStart(items.size());
    std::iota(byStart.begin(), byStart.end(), size_t(0));
    std::vector<size_t> byEnd = byStart;
    std::sort(byStart.begin(), byStart.end(),
              [&](size_t a, size_t b) { return items[a].localDay < items[b].localDay; });
    std::sort(byEnd.begin(), byEnd.end(), [&](size_t a, size_t b) { return items[a].lastDay < items[b].lastDay; });
    std::vector<char> inWindow(items.size(), 0);
    const auto enter = [&](size_t i) {
        bags[size_t(items[i].overall)].add(items[i].amount);
        bags[size_t(items[i].category)].add(items[i].amount);
    };
    const auto leave = [&](size_t i) {
        bags[size_t(items[i].overall)].remove(items[i].amount);
        bags[size_t(items[i].category)].remove(items[i].amount);
    };

    struct Found {
        size_t index;
        qint64 median;
        double ratio;
        bool byCategory;
    };
    std::vector<Found> found;
    size_t nextStart = 0;
    size_t nextEnd = 0;
    for (size_t j = 0; j < judged.size(); ++j) {
        const size_t e = judged[j];
        const qint64 d = items[e].localDay;
        // The window of day d: every expense whose local day is not after d and whose instant is after its start.
        while (nextStart < byStart.size() && items[byStart[nextStart]].localDay <= d) {
            const size_t i = byStart[nextStart++];
            if (items[i].lastDay >= d) {
                enter(i);
                inWindow[i] = 1;
            }
        }
        while (nextEnd < byEnd.size() && items[byEnd[nextEnd]].lastDay < d) {
            const size_t i = byEnd[nextEnd++];
            if (inWindow[i]) {
                leave(i);
                inWindow[i] = 0;
            }
        }

        // The expense itself is no part of its baseline.
        const bool self = inWindow[e] != 0;
        if (self) {
            leave(e);
        }
        const AmountBag* baseline = nullptr;
        bool byCategory = false;
        if (bags[size_t(items[e].category)].size() >= kMinCategoryBaseline) {
            baseline = &bags[size_t(items[e].category)];
            byCategory = true;
        } else if (bags[size_t(items[e].overall)].size() >= kMinOverallBaseline) {
            baseline = &bags[size_t(items[e].overall)];
        }
        if (baseline) {
            // The upper of the two middle amounts when the count is even.
            const qint64 median = baseline->kth(baseline->size() / 2);
            const double threshold =
                std::max(kMedianFactor * static_cast<double>(median),
                         baseline->mean() + kDeviationFactor * standardDeviation(baseline->variance()));
            const double amount = static_cast<double>(items[e].amount);
            if (amount > threshold && median > 0) {
                found.push_back({e, median, amount / static_cast<double>(median), byCategory});
            }
        }
        if (self) {
            enter(e);
        }
    }

    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.ratio != b.ratio ? a.ratio > b.ratio : a.index < b.index;
    });
    // The unusual records, read whole in two queries.
    Json ids = Json::array();
    for (const Found& f : found) {
        ids.push_back(toStd(rowText(read[qsizetype(f.index)], kColumnId)));
    }
    QHash<QString, Transaction> records;
    if (!found.empty()) {
        const QString idList = dumpJson(ids);
        QHash<QString, QList<Posting>> postings;
        for (const DbRow& row : ledger.db().select(kSelectPostingsOf, {idList})) {
            postings[rowText(row, kColumnTransactionId)].append(Posting::fromRow(row));
        }
        for (const DbRow& row : ledger.db().select(kSelectTransactionsOf, {idList})) {
            const QString id = rowText(row, kColumnId);
            records.insert(id, Transaction::fromRow(row, postings.value(id)));
        }
    }
    QList<Anomaly> out;
    out.reserve(qsizetype(found.size()));
    for (const Found& f : found) {
        const QString id = rowText(read[qsizetype(f.index)], kColumnId);
        out.append(
            Anomaly{records.value(id), f.median, f.ratio, f.byCategory ? kAnomalyBasisCategory : kAnomalyBasisOverall});
    }
    return out;
}

} // namespace tavrin
