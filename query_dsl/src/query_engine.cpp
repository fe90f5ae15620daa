/*
 * Answers a QueryDsl from the ledger's SQL tables. run hands the balance and forecast metrics to
 * their own paths; for the rest it expands the category filter to descendants, loads display names
 * when grouping by category or account, and calls select for the time range and again for
 * compare_to. select builds one WHERE clause and parameter list shared by its aggregate, tie-break
 * and evidence queries, returning groups ordered by their newest transaction; aggregate then
 * labels them, picks the metric's value, sorts by it and cuts to the limit. forecast runs select
 * for expenses and for income and projects spending to the range's end.
 */
#include "query_dsl/query_engine.h"

#include "common/dates.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/numbers.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/occurred_at.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

constexpr qint64 kMillisPerDay = 86400000;
constexpr qint64 kMicrosPerDay = kMillisPerDay * 1000;

// The instant's wall-clock milliseconds: the local date of a transaction is the day of this value.
const QString kWallMs = u"(t.occurred_at_ms + t.tz_offset_min * 60000)"_s;
// Transaction::amountMinor: the largest absolute posting amount, 0 without postings.
const QString kAmount =
    u"COALESCE((SELECT MAX(ABS(p.amount_minor)) FROM postings p WHERE p.transaction_id = t.id), 0)"_s;
// Ledger::listTransactions' order: newest event first, then the later recorded, then the later inserted.
const QString kNewestFirst = u"t.occurred_at_ms DESC, t.created_at DESC, t.rowid DESC"_s;

// The group key of each grouping, as SQL over the transaction row t. Days (and months, which are merged from days)
// are the number of the local day since 1970-01-01, floored for instants before it.
QString keyExpression(GroupBy grouping) {
    // For the day key, with d = 86400000: a wall time of -1 ms gives ((-1 % d) + d) % d = 86399999
    // and (-1 - 86399999) / d = -1, the day before the epoch, while 90000000 ms gives day 1. The
    // double modulo is needed because SQLite's % keeps the sign of the dividend.
    switch (grouping) {
    case GroupBy::none:
        return u"''"_s;
    case GroupBy::category:
        return u"COALESCE(t.category_id, '')"_s;
    case GroupBy::account:
        // Transaction::accountId: the first negative posting, else the first, postings ascending by amount.
        return u"COALESCE((SELECT p.account_id FROM postings p WHERE p.transaction_id = t.id "
               "ORDER BY p.amount_minor, p.rowid LIMIT 1), '')"_s;
    case GroupBy::merchant:
        return u"COALESCE(t.merchant, t.description, '')"_s;
    case GroupBy::day:
    case GroupBy::month:
        return u"(("_s + kWallMs + u" - ((("_s + kWallMs + u" % 86400000) + 86400000) % 86400000)) / 86400000)"_s;
    case GroupBy::currency:
        return u"t.currency"_s;
    }
    return u"''"_s;
}

// Makes n comma-separated question marks for an IN list, e.g. 3 gives "?,?,?"; callers append one
// parameter per mark in the same order.
QString placeholders(qsizetype n) {
    QStringList marks;
    marks.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        marks.append(u"?"_s);
    }
    return marks.join(u',');
}

// Midnight UTC of the day in ms; compared with the wall-clock expression, it marks the start of
// that local day.
qint64 dayStartMs(const QDate& day) {
    return day.startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

// Turns a day number from the day key back into text: the number scaled to microseconds at offset
// 0, read as its local date.
QString dayText(qint64 day) {
    return OccurredAt(day * kMicrosPerDay, 0).localDate();
}

// One group of the selection: key and currency, the sum of the signed amounts, how many, and where its first
// (newest) transaction stands in the selection; for the metric max also its largest value, that transaction's id
// and place (the newest of equal values).
struct Group {
    QString key;
    QString currency;
    qint64 sum = 0;
    qint64 count = 0;
    qint64 firstRank = 0;
    qint64 maxValue = 0;
    QString maxId;
    qint64 maxRank = 0;
};

// A sum beyond the 64-bit range ends the query with a StateError whose text ends with what, here
// the group key and currency.
qint64 addOrThrow(qint64 a, qint64 b, const QString& what) {
    const std::optional<qint64> sum = checkedAdd(a, b);
    if (!sum) {
        throw StateError(kSumOutOfRange + what);
    }
    return *sum;
}

// Merchant and description are joined with a space and both sides lower-cased, so merchantLike
// "rio" finds description "Cafe Rio" when the merchant is absent. Every requested tag must be on
// the record; asking for no tags passes.
bool passesRowFilters(const Transaction& t, const QueryFilter& filter) {
    if (filter.merchantLike) {
        const QString text = t.merchant.value_or(QString()) + u' ' + t.description.value_or(QString());
        if (!text.toLower().contains(filter.merchantLike->toLower())) {
            return false;
        }
    }
    return std::all_of(filter.tags.cbegin(), filter.tags.cend(),
                       [&](const QString& tag) { return t.tags.contains(tag); });
}

} // namespace

struct QueryEngine::Selection {
    QList<Group> groups;  // in the order of their first transactions, newest first
    QStringList evidence; // the ids of the first matching transactions, newest first
    qint64 matched = 0;   // how many transactions matched
};

struct QueryEngine::Names {
    QHash<QString, QString> categories;
    QHash<QString, QString> accounts;
};

QueryEngine::QueryEngine(Ledger& ledger) : m_ledger(ledger) {}

// Balance and forecast return before anything else is read, so the grouping and names below do not
// apply to them.
QueryResult QueryEngine::run(const QueryDsl& query) const {
    if (query.metric == Metric::balance) {
        return balances(query);
    }
    if (query.metric == Metric::forecast) {
        return forecast(query);
    }

    // Computed once and shared by both selections, so the comparison range is filtered by the same
    // categories.
    const std::optional<QSet<QString>> categories = expandCategories(query.filter.categoryIds);
    Names names;
    // Names are loaded only for the groupings whose labels use them; other groupings leave both
    // tables empty.
    if (query.groupBy == GroupBy::category) {
        for (const Category& c : m_ledger.listCategories()) {
            names.categories.insert(c.id, c.name);
        }
    } else if (query.groupBy == GroupBy::account) {
        for (const Account& a : m_ledger.listAccounts(true)) {
            names.accounts.insert(a.id, a.name);
        }
    }

    const Selection selection = select(query, query.timeRange, categories);
    QueryResult result;
    result.query = query;
    result.rows = aggregate(query, selection, names);
    // The comparison reuses everything but the range; transactionIds and matchedCount describe the
    // main range only.
    if (query.compareTo) {
        result.compareRows = aggregate(query, select(query, query.compareTo, categories), names);
    }
    result.transactionIds = selection.evidence;
    result.matchedCount = selection.matched;
    return result;
}

QueryEngine::Selection QueryEngine::select(const QueryDsl& query, const std::optional<DateRange>& range,
                                           const std::optional<QSet<QString>>& categories) const {
    // A refund is counted against expenses unless refunds are asked for in their own right.
    const bool refundsAgainstExpenses =
        query.type.contains(TransactionType::expense) && !query.type.contains(TransactionType::refund);
    QList<TransactionType> wanted = query.type;
    // Example: a group holding an expense of 5000 and a refund of 1200 sums to 3800 with a count
    // of 2, since the refund is counted as well as subtracted.
    if (refundsAgainstExpenses) {
        wanted.append(TransactionType::refund);
    }

    // The unary + keeps the planner off the status index, which would walk nearly every row: confirmed records are
    // most of the table, and without statistics the planner cannot know that.
    QStringList conditions{u"+t.status = ?"_s, u"t.type IN ("_s + placeholders(wanted.size()) + u")"_s};
    // Parameters follow the order of the ? marks: status, each type, range bounds, categories,
    // accounts, then the id list; the tie and evidence queries append theirs after all of these.
    DbParams params{dbName(TransactionStatus::confirmed)};
    for (TransactionType type : wanted) {
        params.append(dbName(type));
    }

    // The range's days as the calendar runs (2025-02-30 is 2025-03-02): a wide read bounded by instants, and the
    // exact test on the local date.
    std::optional<QDateTime> lower;
    std::optional<QDateTime> upper;
    if (range) {
        const QDate first = range->firstDay();
        const QDate last = range->lastDay();
        // The instant bounds add a day of slack on each side, so any time-zone offset under a day
        // still falls inside, and the wall-clock pair then keeps only local dates from first to
        // last. Example: for 2025-03-01 alone, an event at 2025-02-28T23:30Z with offset +60 has
        // wall time 2025-03-01T00:30 and is kept.
        lower = first.startOfDay(Qt::UTC).addDays(-1);
        upper = last.startOfDay(Qt::UTC).addDays(2);
        conditions.append(u"t.occurred_at_ms >= ?"_s);
        conditions.append(u"t.occurred_at_ms < ?"_s);
        conditions.append(kWallMs + u" >= ?"_s);
        conditions.append(kWallMs + u" < ?"_s);
        params << lower->toMSecsSinceEpoch() << upper->toMSecsSinceEpoch() << dayStartMs(first)
               << dayStartMs(last.addDays(1));
    }
    if (categories) {
        conditions.append(u"t.category_id IN ("_s + placeholders(categories->size()) + u")"_s);
        for (const QString& id : *categories) {
            params.append(id);
        }
    }
    if (!query.filter.accountIds.isEmpty()) {
        conditions.append(u"EXISTS (SELECT 1 FROM postings p WHERE p.transaction_id = t.id AND p.account_id IN ("_s +
                          placeholders(query.filter.accountIds.size()) + u"))"_s);
        for (const QString& id : query.filter.accountIds) {
            params.append(id);
        }
    }
    if (query.filter.merchantLike || !query.filter.tags.isEmpty()) {
        // Merchant text (compared in Unicode lower case) and tags are tested on the records themselves.
        TransactionFilter read;
        // The record read is bounded only by the same instant window, left unset without a range;
        // type, status and the other filters are applied in SQL afterwards, and the surviving ids
        // enter as a JSON array through json_each.
        read.from = lower;
        read.to = upper;
        Json ids = Json::array();
        for (const Transaction& t : m_ledger.listTransactions(kAllRows, read)) {
            if (passesRowFilters(t, query.filter)) {
                ids.push_back(toStd(t.id));
            }
        }
        conditions.append(u"t.id IN (SELECT value FROM json_each(?))"_s);
        params.append(dumpJson(ids));
    }
    const QString where = conditions.join(u" AND "_s);

    // A refund counted against expenses takes its amount off; the amount is read once per transaction.
    const QString signedAmount =
        refundsAgainstExpenses ? u"(CASE WHEN t.type = 'refund' THEN -1 ELSE 1 END) * "_s + kAmount : kAmount;
    const QString key = keyExpression(query.groupBy);
    const bool withMax = query.metric == Metric::max;

    // Each group in the order of its newest transaction (kNewestFirst). Without the metric max, the groups come from
    // one plain aggregate that keeps each group's newest instant; groups whose newest transactions share an instant
    // are put in order by a read of the transactions at those instants only. The metric max needs each row's place
    // in the selection, so it numbers the selected rows.
    QList<Group> raw;
    QList<qint64> newest;
    QList<qint64> tieRank;
    // Day and month keys come back as integers; they are kept as decimal text so that rawIndex and
    // the tie read build matching keys.
    const auto rawKey = [&](const DbRow& row) {
        return query.groupBy == GroupBy::day || query.groupBy == GroupBy::month ? QString::number(rowInt(row, u"k"_s))
                                                                                : rowText(row, u"k"_s);
    };
    // In the max query, rn numbers the selection newest first and mr numbers each group by value
    // descending, then rn, so the row with mr = 1 is the largest and the newest among equals; its
    // id and rn become mx_id and mx_rn, and MIN(rn) becomes the group's first place.
    const QString sql =
        withMax ? QString(u"WITH sel AS (SELECT "_s + key + u" AS k, t.currency AS cur, "_s + signedAmount +
                          u" AS v, t.id AS id, ROW_NUMBER() OVER (ORDER BY "_s + kNewestFirst +
                          u") AS rn FROM transactions t WHERE "_s + where +
                          u"), ranked AS (SELECT k, cur, v, id, rn, ROW_NUMBER() OVER (PARTITION BY k, cur "
                          "ORDER BY v DESC, rn) AS mr FROM sel) SELECT k, cur, SUM(v) AS s, COUNT(*) AS n, MIN(rn) AS "
                          "first_rn, MAX(v) AS mx, MAX(CASE WHEN mr = 1 THEN id END) AS mx_id, MIN(CASE WHEN mr = 1 "
                          "THEN rn END) AS mx_rn FROM ranked GROUP BY k, cur"_s)
                : QString(u"SELECT "_s + key + u" AS k, t.currency AS cur, SUM("_s + signedAmount +
                          u") AS s, COUNT(*) AS n, MAX(t.occurred_at_ms) AS newest FROM transactions t WHERE "_s +
                          where + u" GROUP BY 1, 2"_s);
    // Keyed by the raw SQL key rather than the display key, since several day groups of one month
    // share a display key.
    QHash<QString, qsizetype> rawIndex; // raw key | currency -> index in raw
    for (const DbRow& row : m_ledger.db().select(sql, params)) {
        Group g;
        const QString k = rawKey(row);
        // Days become their yyyy-MM-dd text and months its first seven characters, so a month's
        // days stay separate raw groups until the merge below.
        switch (query.groupBy) {
        case GroupBy::none:
            g.key = kRowKeyAll;
            break;
        case GroupBy::day:
            g.key = dayText(k.toLongLong());
            break;
        case GroupBy::month:
            g.key = dayText(k.toLongLong()).left(7);
            break;
        default:
            g.key = k;
            break;
        }
        g.currency = rowText(row, u"cur"_s);
        g.sum = rowInt(row, u"s"_s);
        g.count = rowInt(row, u"n"_s);
        if (withMax) {
            g.firstRank = rowInt(row, u"first_rn"_s);
            g.maxValue = rowInt(row, u"mx"_s);
            g.maxId = rowText(row, u"mx_id"_s);
            g.maxRank = rowInt(row, u"mx_rn"_s);
        } else {
            rawIndex.insert(k + u'|' + g.currency, raw.size());
            newest.append(rowInt(row, u"newest"_s));
            tieRank.append(0);
        }
        raw.append(std::move(g));
    }

    // Without max, groups are placed by their newest instant, later first. Only instants that two
    // or more groups share as their newest need the extra read: groups A and B both newest at 1000
    // and C at 900 give tied = [1000].
    if (!withMax && !raw.isEmpty()) {
        QList<qsizetype> order(raw.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return newest[a] > newest[b]; });
        Json tied = Json::array();
        for (qsizetype i = 1; i < order.size(); ++i) {
            // After the sort equal instants sit side by side, so comparing with the last pushed
            // value keeps each instant once.
            if (newest[order[i]] == newest[order[i - 1]] && (tied.empty() || tied.back() != newest[order[i]])) {
                tied.push_back(newest[order[i]]);
            }
        }
        if (!tied.empty()) {
            // The transactions at the shared instants, newest first: each tied group ranks by its first of them.
            DbParams tieParams = params;
            tieParams.append(dumpJson(tied));
            qint64 rank = 0;
            QSet<qsizetype> ranked;
            for (const DbRow& row : m_ledger.db().select(
                     u"SELECT "_s + key +
                         u" AS k, t.currency AS cur, t.occurred_at_ms AS at FROM "
                         "transactions t WHERE "_s +
                         where + u" AND t.occurred_at_ms IN (SELECT value FROM json_each(?)) ORDER BY "_s +
                         kNewestFirst,
                     tieParams)) {
                ++rank;
                const auto found = rawIndex.constFind(rawKey(row) + u'|' + rowText(row, u"cur"_s));
                // A group takes the rank of its first row in kNewestFirst order, and only a row at
                // the group's own newest instant counts, because a tied instant may also hold
                // older rows of a group whose newest lies later.
                if (found != rawIndex.constEnd() && newest[*found] == rowInt(row, u"at"_s) &&
                    !ranked.contains(*found)) {
                    ranked.insert(*found);
                    tieRank[*found] = rank;
                }
            }
            // Untied groups keep tieRank 0, which never decides anything since their newest
            // instants differ from every other group's.
            std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
                return newest[a] != newest[b] ? newest[a] > newest[b] : tieRank[a] < tieRank[b];
            });
        }
        // A lower firstRank means newer, as with MIN(rn) on the max path; only the order of the
        // values matters.
        for (qsizetype place = 0; place < order.size(); ++place) {
            raw[order[place]].firstRank = place + 1;
        }
    }

    Selection out;
    QHash<QString, qsizetype> byKey; // months merge the days they are made of
    // matched adds every raw group before merging, so it equals the number of selected rows. Keys
    // collide only for months: sums are checked for overflow, the smallest firstRank wins, and for
    // max the larger value wins, the smaller rank on equal values.
    for (Group& g : raw) {
        out.matched += g.count;
        const QString groupKey = g.key + u'|' + g.currency;
        const auto found = byKey.constFind(groupKey);
        if (found == byKey.constEnd()) {
            byKey.insert(groupKey, out.groups.size());
            out.groups.append(std::move(g));
            continue;
        }
        Group& into = out.groups[*found];
        into.sum = addOrThrow(into.sum, g.sum, groupKey);
        into.count += g.count;
        into.firstRank = std::min(into.firstRank, g.firstRank);
        if (g.maxValue > into.maxValue || (g.maxValue == into.maxValue && g.maxRank < into.maxRank)) {
            into.maxValue = g.maxValue;
            into.maxId = g.maxId;
            into.maxRank = g.maxRank;
        }
    }
    // Sorting by firstRank restores newest-first order after merging; forecast relies on first()
    // being the group of the newest transaction.
    std::sort(out.groups.begin(), out.groups.end(),
              [](const Group& a, const Group& b) { return a.firstRank < b.firstRank; });

    // Skipped when nothing matched; otherwise the evidence query repeats the WHERE with its
    // parameters and appends the LIMIT value last, for the final ?.
    if (out.matched > 0) {
        DbParams evidenceParams = params;
        evidenceParams.append(qint64(QueryResult::kMaxEvidenceIds));
        for (const DbRow& row : m_ledger.db().select(u"SELECT t.id AS id FROM transactions t WHERE "_s + where +
                                                         u" ORDER BY "_s + kNewestFirst + u" LIMIT ?"_s,
                                                     evidenceParams)) {
            out.evidence.append(rowText(row, u"id"_s));
        }
    }
    return out;
}

QList<QueryRow> QueryEngine::aggregate(const QueryDsl& query, const Selection& selection, const Names& names) const {
    QList<QueryRow> rows;
    rows.reserve(selection.groups.size());
    for (const Group& g : selection.groups) {
        QueryRow row;
        row.key = g.key;
        row.currency = g.currency;
        row.count = g.count;
        switch (query.groupBy) {
        case GroupBy::none:
            row.label = kLabelTotal;
            break;
        case GroupBy::category:
            // An empty key is uncategorized; an id with no known name shows the id itself.
            row.label = g.key.isEmpty() ? kLabelUncategorized : names.categories.value(g.key, g.key);
            break;
        case GroupBy::account:
            row.label = names.accounts.value(g.key, g.key);
            break;
        case GroupBy::merchant:
        case GroupBy::day:
        case GroupBy::month:
            row.label = g.key.isEmpty() ? kLabelNone : g.key;
            break;
        case GroupBy::currency:
            row.label = g.currency;
            break;
        }
        // Every group comes from a GROUP BY row, so its count is at least 1 and avg never divides
        // by zero; a sum of -7 over 2 rows gives -3.
        switch (query.metric) {
        case Metric::count:
            row.valueMinor = g.count;
            break;
        case Metric::avg:
            row.valueMinor = g.sum / g.count; // truncates towards zero
            break;
        case Metric::max:
            row.valueMinor = g.maxValue;
            row.transactionId = g.maxId;
            break;
        default:
            row.valueMinor = g.sum;
            break;
        }
        rows.append(std::move(row));
    }
    // The stable sorts keep the newest-first order of the selection among rows of equal value.
    if (query.desc) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const QueryRow& a, const QueryRow& b) { return a.valueMinor > b.valueMinor; });
    } else {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const QueryRow& a, const QueryRow& b) { return a.valueMinor < b.valueMinor; });
    }
    // The limit is applied after sorting, so it keeps the top or bottom rows by value; a negative
    // limit gives no rows.
    return rows.mid(0, std::max(0, query.limit));
}

// No ids means no category filter at all (nullopt), unlike an empty set. Otherwise a walk over
// parent links adds each descendant: ids [A], with A the parent of B and B the parent of C, give
// {A, B, C}. Ids not found in the ledger are kept as given.
std::optional<QSet<QString>> QueryEngine::expandCategories(const QStringList& ids) const {
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    QHash<QString, QStringList> children;
    for (const Category& c : m_ledger.listCategories()) {
        if (c.parentId) {
            children[*c.parentId].append(c.id);
        }
    }
    QSet<QString> out;
    QStringList pending = ids;
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        if (out.contains(id)) {
            continue; // also ends a cycle
        }
        out.insert(id);
        pending.append(children.value(id));
    }
    return out;
}

// Uses only the account filter: range, types, categories, grouping, order and limit are not
// applied, rows follow the order of m_ledger.balances(), and count is 0 on every row.
QueryResult QueryEngine::balances(const QueryDsl& query) const {
    QHash<QString, QString> names;
    for (const Account& a : m_ledger.listAccounts()) {
        names.insert(a.id, a.name);
    }
    QueryResult result;
    result.query = query;
    for (const auto& [id, money] : m_ledger.balances()) {
        if (!query.filter.accountIds.isEmpty() && !query.filter.accountIds.contains(id)) {
            continue;
        }
        QueryRow row;
        row.key = id;
        row.label = names.value(id, id);
        row.currency = money.currency();
        row.valueMinor = money.amountMinor();
        row.count = 0;
        result.rows.append(std::move(row));
    }
    result.matchedCount = result.rows.size();
    return result;
}

QueryResult QueryEngine::forecast(const QueryDsl& query) const {
    const QString todayText = today();
    // Without a time range the month of today is used, e.g. today 2025-02-14 gives 2025-02-01 ..
    // 2025-02-28.
    const DateRange range = query.timeRange.value_or(thisMonth(todayText));
    const std::optional<QSet<QString>> categories = expandCategories(query.filter.categoryIds);

    QueryDsl spending;
    spending.metric = Metric::sum;
    spending.type = {TransactionType::expense}; // refunds count against it
    spending.timeRange = range;
    spending.groupBy = GroupBy::currency;
    spending.filter = query.filter;
    QueryDsl earning = spending;
    earning.type = {TransactionType::income};
    const Selection expenses = select(spending, range, categories);
    const Selection incomes = select(earning, range, categories);

    // The currency of the newest expense, else of the newest income.
    QString currency = kDefaultCurrency;
    // Groups are newest first, so first() gives the currency of the newest matched expense; other
    // currencies are left out of every figure.
    if (!expenses.groups.isEmpty()) {
        currency = expenses.groups.first().currency;
    } else if (!incomes.groups.isEmpty()) {
        currency = incomes.groups.first().currency;
    }
    const auto sumIn = [&](const Selection& s) {
        for (const Group& g : s.groups) {
            if (g.currency == currency) {
                return g.sum;
            }
        }
        return qint64(0);
    };
    const qint64 spent = sumIn(expenses);
    const qint64 income = sumIn(incomes);

    const QDate first = range.firstDay();
    const QDate last = range.lastDay();
    const QDate todayDate = parseRangeDate(todayText);
    // A range whose days run backwards once normalised (2025-02-31 .. 2025-03-02) counts as one day.
    const qint64 days = std::max<qint64>(1, first.daysTo(last) + 1);
    // Worked example: 2025-03-01 .. 2025-03-31, today 2025-03-10 and 50000 spent give days 31,
    // elapsed 10, daily 5000, remaining 21 and projected 50000 + 105000 = 155000; with income
    // 200000 the balance is 45000. Today before the range clamps elapsed to 1, today after it to
    // days, leaving remaining 0.
    const qint64 elapsed = std::clamp<qint64>(first.daysTo(std::min(todayDate, last)) + 1, 1, days);
    const qint64 daily = spent / elapsed;
    const qint64 remaining = days - elapsed;
    const std::optional<qint64> ahead = checkedMul(remaining, daily);
    const std::optional<qint64> projected = ahead ? checkedAdd(spent, *ahead) : std::nullopt;
    if (!projected) {
        throw StateError(kSumOutOfRange + kForecastProjectedKey);
    }
    // The smallest qint64 cannot be negated, so it is reported as overflow before income -
    // projected is formed.
    const std::optional<qint64> balance =
        *projected != std::numeric_limits<qint64>::min() ? checkedAdd(income, -*projected) : std::nullopt;
    if (!balance) {
        throw StateError(kSumOutOfRange + kForecastProjectedBalanceKey);
    }

    const auto row = [&](const QString& key, const QString& label, qint64 value) {
        QueryRow r;
        r.key = key;
        r.label = label;
        r.currency = currency;
        r.valueMinor = value;
        // Every row carries the count of all matched expenses and refunds across all currencies,
        // not only the chosen one.
        r.count = expenses.matched;
        return r;
    };
    QueryResult result;
    result.query = query;
    result.rows = {
        row(kForecastSpentKey, kForecastSpentLabel + QString::number(elapsed) + kForecastDaysSuffix, spent),
        row(kForecastDailyAvgKey, kForecastDailyAvgLabel, daily),
        row(kForecastProjectedKey, kForecastProjectedLabel + QString::number(remaining) + kForecastDaysSuffix,
            *projected),
        row(kForecastIncomeKey, kForecastIncomeLabel, income),
        row(kForecastProjectedBalanceKey, kForecastProjectedBalanceLabel, *balance),
    };
    result.transactionIds = expenses.evidence;
    result.matchedCount = expenses.matched;
    return result;
}

// The ledger clock's instant, converted to the machine's local time zone, as yyyy-MM-dd.
QString QueryEngine::today() const {
    return isoDate(m_ledger.clock()().toLocalTime().date());
}

// Takes the yyyy-MM of a date text and spans day 01 to the month's last day, e.g. 2024-02-10 gives
// 2024-02-01 .. 2024-02-29; parseRangeDate throws FormatError when those characters do not form
// that shape.
DateRange QueryEngine::thisMonth(const QString& date) {
    const QString month = date.left(7);
    const QDate first = parseRangeDate(QString(month + u"-01"_s));
    return DateRange{month + u"-01"_s, month + u'-' + QString::number(first.daysInMonth()).rightJustified(2, u'0')};
}

} // namespace tavrin
