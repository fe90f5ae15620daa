/*
 * Tests the query engine by running QueryDsl queries over fixture ledgers and checking the rows,
 * evidence ids, match counts and comparison rows that come back. Small hand-built ledgers each pin
 * one behaviour: refunds netted against expenses, one row per currency, grouping keys and labels,
 * descendant category filters, metrics, the order of equal rows, local-day ranges, forecasts and
 * balances. Two larger checks compare the engine with independent computations. reference() works
 * out each answer record by record from Ledger::listTransactions over a pseudo-random ledger.
 * SeededLedger keeps a few thousand written records in memory and sums them directly. Each large
 * ledger is built once, on first use, and then shared by every later test row that needs it.
 */
#include "common/errors.h"
#include "common/json.h"
#include "query_dsl/query_engine.h"
#include "test_support/engine_fixture.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>

using namespace tavrin;
using namespace Qt::StringLiterals;

// Registering these types lets QTest data columns and QFETCH carry them, since each column value
// travels as a QVariant.
Q_DECLARE_METATYPE(tavrin::QueryDsl)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<tavrin::DateRange>)
Q_DECLARE_METATYPE(QList<tavrin::TransactionType>)
Q_DECLARE_METATYPE(tavrin::Metric)
Q_DECLARE_METATYPE(tavrin::GroupBy)

namespace {

using Tx = test::EngineFixture::Tx;
using test::queryRowsText;

// Inclusive local-day ranges; query() defaults to kMarch, and kFebruary serves as the comparison
// or past range.
const DateRange kMarch{u"2025-03-01"_s, u"2025-03-31"_s};
const DateRange kFebruary{u"2025-02-01"_s, u"2025-02-28"_s};

// Only metric, grouping, range and types are set; desc, limit, filter and compareTo keep
// QueryDsl's defaults. Asking for expenses alone, the default, makes the engine count refunds
// against them.
QueryDsl query(Metric metric, GroupBy groupBy = GroupBy::none, std::optional<DateRange> range = kMarch,
               QList<TransactionType> types = {TransactionType::expense}) {
    QueryDsl q;
    q.metric = metric;
    q.groupBy = groupBy;
    q.timeRange = std::move(range);
    q.type = std::move(types);
    return q;
}

// Sets only these fields; account, currency and the rest keep the fixture's defaults, which the
// expected rows show as the default CNY account.
Tx tx(const QString& id, TransactionType type, const QString& at, qint64 amount,
      const std::optional<QString>& category = std::nullopt) {
    Tx t;
    t.id = id;
    t.type = type;
    t.at = at;
    t.amount = amount;
    t.category = category;
    return t;
}

// The answer computed the plain way, record by record from Ledger::listTransactions, as the oracle the engine's
// set-wise queries must agree with.
QueryResult reference(Ledger& ledger, const QueryDsl& q) {
    // Expenses asked for without refunds pull refunds in as negative values, so a 5000 expense and
    // a 1000 refund give 4000 over 2 records. When refunds are asked for explicitly they count as
    // positive values, giving 6000.
    const bool against = q.type.contains(TransactionType::expense) && !q.type.contains(TransactionType::refund);
    QList<TransactionType> wanted = q.type;
    if (against) {
        wanted.append(TransactionType::refund);
    }
    // No category ids means no category filter. Otherwise the set grows breadth-first from the
    // requested ids through every category whose parentId is already taken. The contains check
    // skips ids seen before, so duplicates in the request or a parent cycle cannot loop forever.
    std::optional<QSet<QString>> categories;
    if (!q.filter.categoryIds.isEmpty()) {
        categories = QSet<QString>();
        QStringList pending = q.filter.categoryIds;
        const QList<Category> all = ledger.listCategories();
        while (!pending.isEmpty()) {
            const QString id = pending.takeFirst();
            if (categories->contains(id)) {
                continue;
            }
            categories->insert(id);
            for (const Category& c : all) {
                if (c.parentId == id) {
                    pending.append(c.id);
                }
            }
        }
    }
    // Returns (signed value, transaction) pairs in listing order, which is newest first; the same
    // lambda serves the main range and the comparison range.
    const auto select = [&](const std::optional<DateRange>& range) {
        TransactionFilter f;
        std::optional<DateRange> days;
        if (range) {
            // The ledger filter works on instants, so the window is widened by a day on each side:
            // a local day at an offset such as +14:00 or -05:00 starts or ends on a neighbouring
            // UTC day. The exact cut is made below on each record's own local date.
            f.from = range->firstDay().startOfDay(Qt::UTC).addDays(-1);
            f.to = range->lastDay().startOfDay(Qt::UTC).addDays(2);
            // Bounds with calendar overflow resolved (the day-range test below expects 2025-02-30
            // to read as 2025-03-02), compared as strings with the local date.
            days = range->normalized();
        }
        QList<std::pair<qint64, Transaction>> pairs;
        for (const Transaction& t : ledger.listTransactions(kAllRows, f)) {
            if (!wanted.contains(t.type)) {
                continue;
            }
            // The day at the record's own offset, so a record at 00:30 on the first of March at
            // +08:00 counts in March although its UTC day is in February.
            const QString d = t.occurredAt.localDate();
            if (days && (d < days->from || d > days->to)) {
                continue;
            }
            // Under a category filter a record with no category never passes.
            if (categories && (!t.categoryId || !categories->contains(*t.categoryId))) {
                continue;
            }
            // A record passes when any of its postings touches a listed account, so a transfer
            // passes by either its source or its destination.
            if (!q.filter.accountIds.isEmpty() &&
                std::none_of(t.postings.cbegin(), t.postings.cend(),
                             [&](const Posting& p) { return q.filter.accountIds.contains(p.accountId); })) {
                continue;
            }
            // Merchant and description are joined by a blank and both sides lowercased, so a
            // pattern may span the two fields. An engaged but empty pattern is contained in every
            // text and passes everything.
            if (q.filter.merchantLike && !(t.merchant.value_or(QString()) + u' ' + t.description.value_or(QString()))
                                              .toLower()
                                              .contains(q.filter.merchantLike->toLower())) {
                continue;
            }
            // Every requested tag must be on the record; an empty tag list passes all records.
            if (std::any_of(q.filter.tags.cbegin(), q.filter.tags.cend(),
                            [&](const QString& tag) { return !t.tags.contains(tag); })) {
                continue;
            }
            const qint64 a = t.amountMinor();
            // Only in the netting case are refunds negated.
            pairs.append({against && t.type == TransactionType::refund ? -a : a, t});
        }
        return pairs;
    };
    // The empty string stands for no category, or for neither merchant nor description. A month is
    // the yyyy-MM prefix of the local date. An account grouping uses accountId(), which for a
    // transfer is its source account, as transferGroupsBySourceAccount expects.
    const auto keyOf = [&](const Transaction& t) -> QString {
        switch (q.groupBy) {
        case GroupBy::none:
            return kRowKeyAll;
        case GroupBy::category:
            return t.categoryId.value_or(QString());
        case GroupBy::account:
            return t.accountId();
        case GroupBy::merchant:
            return t.merchant ? *t.merchant : t.description.value_or(QString());
        case GroupBy::day:
            return t.occurredAt.localDate();
        case GroupBy::month:
            return t.occurredAt.localDate().left(7);
        case GroupBy::currency:
            return t.currency;
        }
        // Reached only for a GroupBy value outside the listed cases.
        return {};
    };
    // Ids are resolved through the ledger and fall back to the id itself when the category or
    // account no longer exists. Empty keys get the uncategorised label under a category grouping
    // and the none label under day, month and merchant groupings.
    const auto label = [&](const QString& key, const QString& currency) -> QString {
        switch (q.groupBy) {
        case GroupBy::none:
            return kLabelTotal;
        case GroupBy::category: {
            if (key.isEmpty()) {
                return kLabelUncategorized;
            }
            const auto c = ledger.category(key);
            return c ? c->name : key;
        }
        case GroupBy::account: {
            const auto a = ledger.account(key);
            return a ? a->name : key;
        }
        case GroupBy::currency:
            return currency;
        default:
            return key.isEmpty() ? kLabelNone : key;
        }
    };
    // Groups by key and currency together, so one key yields one row per currency. order keeps
    // keys by first appearance; since pairs come newest first, that is the order of each group's
    // newest record. The stable sort below keeps that order among rows of equal value, in both
    // directions.
    const auto aggregate = [&](const QList<std::pair<qint64, Transaction>>& pairs) {
        QStringList order;
        QHash<QString, QList<std::pair<qint64, Transaction>>> groups;
        for (const auto& p : pairs) {
            // The separator is split off at its last occurrence below, so a "|" inside the key
            // stays in the key part as long as the currency has none.
            const QString k = keyOf(p.second) + u'|' + p.second.currency;
            if (!groups.contains(k)) {
                order.append(k);
            }
            groups[k].append(p);
        }
        QList<QueryRow> rows;
        for (const QString& k : order) {
            const auto& g = groups[k];
            QueryRow r;
            r.key = k.left(k.lastIndexOf(u'|'));
            r.currency = k.mid(k.lastIndexOf(u'|') + 1);
            r.label = label(r.key, r.currency);
            // count is the number of records in the group, negated refunds included, whatever the
            // metric.
            r.count = g.size();
            qint64 sum = 0;
            for (const auto& p : g) {
                sum += p.first;
            }
            if (q.metric == Metric::count) {
                r.valueMinor = r.count;
            } else if (q.metric == Metric::avg) {
                // Integer division truncates toward zero: 100 - 201 = -101 over 2 records gives
                // -50. A group always holds at least one pair, so count is never zero.
                r.valueMinor = sum / r.count;
            } else if (q.metric == Metric::max) {
                // The strict comparison keeps the first of equal values, and the first is the
                // newest. So of two 5000 expenses the later one supplies transactionId.
                const auto* best = &g.first();
                for (const auto& p : g) {
                    if (p.first > best->first) {
                        best = &p;
                    }
                }
                r.valueMinor = best->first;
                r.transactionId = best->second.id;
            } else {
                // Metric::sum and any metric not handled above take the plain sum.
                r.valueMinor = sum;
            }
            rows.append(r);
        }
        // Descending when desc is set, else ascending; stability keeps the newest-record order
        // among equal values.
        std::stable_sort(rows.begin(), rows.end(), [&](const QueryRow& a, const QueryRow& b) {
            return q.desc ? a.valueMinor > b.valueMinor : a.valueMinor < b.valueMinor;
        });
        // The limit cuts rows only; evidence ids and matchedCount below use every selected record.
        return rows.mid(0, q.limit);
    };

    const auto selected = select(q.timeRange);
    QueryResult r;
    r.query = q;
    r.rows = aggregate(selected);
    // The comparison range is aggregated the same way but adds no evidence ids and no matches.
    if (q.compareTo) {
        r.compareRows = aggregate(select(q.compareTo));
    }
    // Evidence is the first kMaxEvidenceIds selected records, newest first, taken from the main
    // range only.
    for (qsizetype i = 0; i < selected.size() && i < QueryResult::kMaxEvidenceIds; ++i) {
        r.transactionIds.append(selected[i].second.id);
    }
    r.matchedCount = selected.size();
    return r;
}

// A varied ledger from a fixed pseudo-random sequence: every type, voided records, two currencies, three offsets,
// categories with a child, merchants and descriptions present or not, tags, and runs of equal times.
void fillVaried(test::EngineFixture& f, const QString& childCategory) {
    // A linear congruential generator with a fixed seed gives the same ledger on every run. Adding
    // or reordering any next() call reshuffles every record after it, and with them the data the
    // agreement table covers.
    quint32 seed = 12345;
    const auto next = [&](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator have the shortest periods, so they are shifted away
        // before reducing modulo n.
        return (seed >> 8) % n;
    };
    // The empty entry leaves a record uncategorised. Any type, income and transfers included, can
    // draw any category.
    const QStringList categories{u"food"_s, u"transport"_s, childCategory, QString(), u"salary"_s};
    const QStringList merchants{u"星巴克"_s, u"Starbucks"_s, QString()};
    const QStringList descriptions{u"拿铁"_s, u"打车"_s, QString()};
    const QStringList offsets{u"+08:00"_s, u"-05:00"_s, u"+14:00"_s};
    const QStringList accounts{u"wechat"_s, u"alipay"_s, u"cash"_s};
    // Listing expense three times makes it half of the draws.
    const QList<TransactionType> types{TransactionType::expense, TransactionType::expense, TransactionType::expense,
                                       TransactionType::income,  TransactionType::refund,  TransactionType::transfer};
    QString previousAt;
    for (int i = 0; i < 400; ++i) {
        Tx t;
        t.id = u"v"_s + QString::number(i).rightJustified(3, u'0');
        t.type = types[int(next(quint32(types.size())))];
        // A quarter of them share the time of the one before.
        if (!previousAt.isEmpty() && next(4) == 0) {
            t.at = previousAt;
        } else {
            // Offsets 0 to 119 from the first of January 2025 reach the end of April.
            const QDate day = QDate(2025, 1, 1).addDays(next(120));
            t.at = day.toString(u"yyyy-MM-dd"_s) + u"T"_s + QString::number(next(24)).rightJustified(2, u'0') + u":"_s +
                   QString::number(next(60)).rightJustified(2, u'0') + u":00"_s +
                   offsets[int(next(quint32(offsets.size())))];
        }
        previousAt = t.at;
        // Amounts run from 0 to 4500 in steps of 250, so equal values are common and a zero amount
        // can occur.
        t.amount = qint64(next(5)) * 1000 + qint64(next(3)) * 250; // often equal values
        // Source and destination are drawn independently and may be the same account.
        t.account = accounts[int(next(3))];
        t.toAccount = accounts[int(next(3))];
        const QString category = categories[int(next(quint32(categories.size())))];
        if (!category.isEmpty()) {
            t.category = category;
        }
        const QString merchant = merchants[int(next(3))];
        if (!merchant.isEmpty()) {
            t.merchant = merchant;
        }
        const QString description = descriptions[int(next(3))];
        if (!description.isEmpty()) {
            t.description = description;
        }
        if (next(3) == 0) {
            t.tags = next(2) == 0 ? QStringList{u"work"_s} : QStringList{u"work"_s, u"trip"_s};
        }
        // About one in ten becomes a USD record on the usd account, overriding both accounts drawn
        // above.
        if (next(10) == 0) {
            t.currency = u"USD"_s;
            t.account = u"usd"_s;
            t.toAccount = u"usd"_s;
        }
        // About one in twenty is voided; the engine and the reference must both leave these out.
        t.voided = next(20) == 0;
        f.add(t);
    }
}

// A three-year ledger of a few thousand records, written straight into the tables and kept beside them in memory,
// so the engine's answers can be checked against sums taken over the list itself.
struct SeededLedger {
    // A written record with its instant in milliseconds and its local date, both taken from
    // OccurredAt::parse of its own time text.
    struct Record {
        Tx tx;
        qint64 occurredMs = 0;
        QString localDate;
        int serial = 0; // insertion order: the later recorded of two records at one instant comes first
    };
    test::EngineFixture fixture;
    QList<Record> records;

    explicit SeededLedger(int count) {
        // A different generator and seed from fillVaried, so the two ledgers share no pattern.
        quint32 seed = 20250312;
        const auto next = [&](quint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        const QStringList categories{u"food"_s, u"transport"_s, u"shopping"_s, QString(), u"salary"_s};
        // +08:00 is listed twice, so it comes up at half of the draws.
        const QStringList offsets{u"+08:00"_s, u"+08:00"_s, u"-05:00"_s, u"+14:00"_s};
        const QStringList accounts{u"wechat"_s, u"alipay"_s, u"cash"_s};
        // Expenses are four of the seven entries, so they make up the bulk of the ledger.
        const QList<TransactionType> types{TransactionType::expense, TransactionType::expense, TransactionType::expense,
                                           TransactionType::expense, TransactionType::income,  TransactionType::refund,
                                           TransactionType::transfer};
        QString previousAt;
        for (int i = 0; i < count; ++i) {
            Record r;
            r.serial = i;
            r.tx.id = u"s"_s + QString::number(i).rightJustified(5, u'0');
            r.tx.type = types[int(next(quint32(types.size())))];
            // About one in eight repeats the instant before it, making the ties that serial has to
            // decide.
            if (!previousAt.isEmpty() && next(8) == 0) {
                r.tx.at = previousAt; // the same instant as the record before
            } else {
                // 3 * 365 day offsets from the start of 2023; with 2024 a leap year, the latest
                // possible day is the 30th of December 2025.
                const QDate day = QDate(2023, 1, 1).addDays(next(3 * 365));
                r.tx.at = day.toString(u"yyyy-MM-dd"_s) + u"T"_s + QString::number(next(24)).rightJustified(2, u'0') +
                          u":"_s + QString::number(next(60)).rightJustified(2, u'0') + u":00"_s +
                          offsets[int(next(quint32(offsets.size())))];
            }
            previousAt = r.tx.at;
            // From 1 to 20000, never zero.
            r.tx.amount = 1 + qint64(next(20000));
            r.tx.account = accounts[int(next(3))];
            r.tx.toAccount = accounts[int(next(3))];
            const QString category = categories[int(next(quint32(categories.size())))];
            // Transfers never carry a category.
            if (!category.isEmpty() && r.tx.type != TransactionType::transfer) {
                r.tx.category = category;
            }
            // About one in twenty-five becomes a USD record on the usd account.
            if (next(25) == 0) {
                r.tx.currency = u"USD"_s;
                r.tx.account = u"usd"_s;
                r.tx.toAccount = u"usd"_s;
            }
            // About one in thirty is voided.
            r.tx.voided = next(30) == 0;
            const OccurredAt at = OccurredAt::parse(r.tx.at);
            r.occurredMs = at.millis();
            r.localDate = at.localDate();
            fixture.add(r.tx);
            records.append(r);
        }
        // The engine's order: newest event first, then the later recorded.
        std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            // serial is unique, so this order is total and the result does not depend on the
            // sort's stability.
            return a.occurredMs != b.occurredMs ? a.occurredMs > b.occurredMs : a.serial > b.serial;
        });
    }

    // Expenses (refunds counted against them) of the local days from .. to, or of all time, summed straight from
    // the list: rows as the engine gives them, evidence ids and the match count.
    QueryResult expenses(Metric metric, GroupBy grouping, const std::optional<DateRange>& range) const {
        // max starts at the lowest qint64 so that the group's first value always replaces it.
        struct Group {
            QString key;
            QString currency;
            qint64 sum = 0;
            qint64 count = 0;
            qint64 max = std::numeric_limits<qint64>::min();
            QString maxId;
        };
        // Kept in first-appearance order over the newest-first records, the same order the engine
        // keeps among equal rows.
        QList<Group> groups;
        QueryResult out;
        for (const Record& r : records) {
            // Only expenses and refunds, the types query()'s default asks for once refunds are
            // netted.
            if (r.tx.voided || (r.tx.type != TransactionType::expense && r.tx.type != TransactionType::refund)) {
                continue;
            }
            if (range && (r.localDate < range->from || r.localDate > range->to)) {
                continue;
            }
            const qint64 value = r.tx.type == TransactionType::refund ? -r.tx.amount : r.tx.amount;
            // Only category and month groupings get their own keys; any other grouping falls into
            // the single all row, so callers use none, category or month.
            QString key = kRowKeyAll;
            if (grouping == GroupBy::category) {
                key = r.tx.category.value_or(QString());
            } else if (grouping == GroupBy::month) {
                key = r.localDate.left(7);
            }
            // A list searched in order, rather than a hash, keeps groups in the order they first
            // appear.
            auto g = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& x) { return x.key == key && x.currency == r.tx.currency; });
            if (g == groups.end()) {
                Group fresh;
                fresh.key = key;
                fresh.currency = r.tx.currency;
                groups.append(fresh);
                g = groups.end() - 1;
            }
            g->sum += value;
            ++g->count;
            // The strict comparison keeps the newest of equal maxima, as the engine does.
            if (value > g->max) {
                g->max = value;
                g->maxId = r.tx.id;
            }
            // Evidence is capped as the engine caps it, in the same newest-first order.
            if (out.transactionIds.size() < QueryResult::kMaxEvidenceIds) {
                out.transactionIds.append(r.tx.id);
            }
            ++out.matchedCount;
        }
        for (const Group& g : groups) {
            QueryRow row;
            row.key = g.key;
            row.currency = g.currency;
            row.count = g.count;
            // Only count and max are told apart; any other metric yields the sum, so callers ask
            // for sum, count or max.
            row.valueMinor = metric == Metric::count ? g.count : metric == Metric::max ? g.max : g.sum;
            if (metric == Metric::max) {
                row.transactionId = g.maxId;
            }
            out.rows.append(row);
        }
        // Always largest first and never cut by a limit, so the test raises the query's limit to
        // kMaxLimit.
        std::stable_sort(out.rows.begin(), out.rows.end(),
                         [](const QueryRow& a, const QueryRow& b) { return a.valueMinor > b.valueMinor; });
        return out;
    }

    // Each account's initial balance plus its confirmed postings.
    qint64 balance(const QString& account, qint64 initial) const {
        // Starts from the given initial balance. Expenses and transfers take their amount from the
        // source account, and every other type adds to it. A transfer also credits its
        // destination. Voided records are skipped.
        qint64 sum = initial;
        for (const Record& r : records) {
            if (r.tx.voided) {
                continue;
            }
            const bool outgoing = r.tx.type == TransactionType::expense || r.tx.type == TransactionType::transfer;
            if (r.tx.account == account) {
                sum += outgoing ? -r.tx.amount : r.tx.amount;
            }
            if (r.tx.type == TransactionType::transfer && r.tx.toAccount == account) {
                sum += r.tx.amount;
            }
        }
        return sum;
    }
};

// "key|currency|value|count[|transaction id]" per row, without the labels the list does not know.
QString plainRowsText(const QList<QueryRow>& rows) {
    QStringList out;
    for (const QueryRow& r : rows) {
        out.append(r.key + u'|' + r.currency + u'|' + QString::number(r.valueMinor) + u'|' + QString::number(r.count) +
                   (r.transactionId ? u'|' + *r.transactionId : QString()));
    }
    return out.join(u';');
}

} // namespace

// The two ledger members are built by the first data row that needs them and kept for the rest of
// the run; m_seeded is shared by the seeded agreement table and the balance test.
class TestQueryEngine : public QObject {
    Q_OBJECT
    std::unique_ptr<test::EngineFixture> m_varied;
    std::unique_ptr<SeededLedger> m_seeded;

private slots:
    // The fixture's March records are a 5000 expense, a 1000 refund, a voided 9999 expense and a
    // 20000 income; a 7000 expense in February lies outside the range. Netting gives 5000 - 1000 =
    // 4000 over 2 records. Asking for refunds too gives 6000. Refunds alone give 1000, and income
    // gives 20000. No record is an adjustment, so that row expects empty text.
    void sumCountsRefundsAgainstExpenses_data() {
        QTest::addColumn<QList<TransactionType>>("types");
        QTest::addColumn<QString>("rows");
        QTest::newRow("expenses less refunds")
            << QList<TransactionType>{TransactionType::expense} << u"all|合计|CNY|4000|2"_s;
        QTest::newRow("refunds asked for in their own right")
            << QList<TransactionType>{TransactionType::expense, TransactionType::refund} << u"all|合计|CNY|6000|2"_s;
        QTest::newRow("refunds alone") << QList<TransactionType>{TransactionType::refund} << u"all|合计|CNY|1000|1"_s;
        QTest::newRow("income") << QList<TransactionType>{TransactionType::income} << u"all|合计|CNY|20000|1"_s;
        QTest::newRow("nothing of the type") << QList<TransactionType>{TransactionType::adjustment} << QString();
    }
    void sumCountsRefundsAgainstExpenses() {
        QFETCH(QList<TransactionType>, types);
        QFETCH(QString, rows);
        test::EngineFixture f;
        f.add(tx(u"lunch"_s, TransactionType::expense, u"2025-03-05T12:00:00+08:00"_s, 5000, u"food"_s));
        f.add(tx(u"refund"_s, TransactionType::refund, u"2025-03-06T12:00:00+08:00"_s, 1000));
        Tx voided = tx(u"voided"_s, TransactionType::expense, u"2025-03-07T12:00:00+08:00"_s, 9999);
        voided.voided = true;
        f.add(voided);
        f.add(tx(u"february"_s, TransactionType::expense, u"2025-02-27T12:00:00+08:00"_s, 7000));
        f.add(tx(u"pay"_s, TransactionType::income, u"2025-03-08T12:00:00+08:00"_s, 20000, u"salary"_s));

        const QueryResult r = QueryEngine(f.ledger()).run(query(Metric::sum, GroupBy::none, kMarch, types));
        QCOMPARE(queryRowsText(r.rows), rows);
        QVERIFY(!r.compareRows);
        // The match count is read from the count field, the fifth "|" section of the single
        // expected row, and is 0 when no row is expected.
        QCOMPARE(r.matchedCount, rows.isEmpty() ? 0 : rows.section(u'|', 4).toLongLong());
        // Below the evidence cap every match appears among the ids.
        QCOMPARE(r.transactionIds.size(), qsizetype(r.matchedCount));
        QVERIFY(!r.transactionIds.contains(u"voided"_s));
    }

    void oneRowPerCurrency() {
        test::EngineFixture f;
        // The two USD records sum to 300 + 200 = 500 in a row of their own beside the CNY 5000.
        // The larger row leads under the default order.
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 300, std::nullopt, u"USD"_s);
        f.expense(u"2025-03-03T12:00:00+08:00"_s, 5000);
        f.expense(u"2025-03-04T12:00:00+08:00"_s, 200, std::nullopt, u"USD"_s);
        const QueryResult r = QueryEngine(f.ledger()).run(query(Metric::sum));
        QCOMPARE(queryRowsText(r.rows), u"all|合计|CNY|5000|1;all|合计|USD|500|2"_s);
        QCOMPARE(r.matchedCount, 3);
    }

    void grouping_data() {
        QTest::addColumn<int>("groupBy");
        QTest::addColumn<QString>("rows");
        // Five records: four expenses of 4000, 3000, 2000 and 1000, plus a 50000 transfer that the
        // expense-only type list leaves out of every row.
        QTest::newRow("none") << int(GroupBy::none) << u"all|合计|CNY|10000|4"_s;
        QTest::newRow("category") << int(GroupBy::category)
                                  << u"food|餐饮|CNY|7000|2;|未分类|CNY|2000|1;transport|交通|CNY|1000|1"_s;
        QTest::newRow("account") << int(GroupBy::account)
                                 << u"wechat|微信|CNY|7000|2;alipay|支付宝|CNY|2000|1;cash|现金|CNY|1000|1"_s;
        // One record has neither merchant nor description and falls under the empty key with the
        // none label; another has only a description and is keyed by it.
        QTest::newRow("merchant, else description")
            << int(GroupBy::merchant)
            << u"海底捞|海底捞|CNY|4000|1;星巴克|星巴克|CNY|3000|1;|(无)|CNY|2000|1;打车|打车|CNY|1000|1"_s;
        QTest::newRow("day") << int(GroupBy::day)
                             << u"2025-02-20|2025-02-20|CNY|4000|1;2025-03-02|2025-03-02|CNY|3000|1;"
                                "2025-03-03|2025-03-03|CNY|2000|1;2025-03-04|2025-03-04|CNY|1000|1"_s;
        // The three March records give 3000 + 2000 + 1000 = 6000; the February one stands alone.
        QTest::newRow("month") << int(GroupBy::month) << u"2025-03|2025-03|CNY|6000|3;2025-02|2025-02|CNY|4000|1"_s;
        QTest::newRow("currency") << int(GroupBy::currency) << u"CNY|CNY|CNY|10000|4"_s;
    }
    void grouping() {
        QFETCH(int, groupBy);
        QFETCH(QString, rows);
        test::EngineFixture f;
        Tx hotpot = tx(u"g0"_s, TransactionType::expense, u"2025-02-20T19:00:00+08:00"_s, 4000, u"food"_s);
        hotpot.merchant = u"海底捞"_s;
        f.add(hotpot);
        Tx coffee = tx(u"g1"_s, TransactionType::expense, u"2025-03-02T09:00:00+08:00"_s, 3000, u"food"_s);
        coffee.merchant = u"星巴克"_s;
        coffee.description = u"拿铁"_s;
        f.add(coffee);
        Tx bare = tx(u"g2"_s, TransactionType::expense, u"2025-03-03T09:00:00+08:00"_s, 2000);
        bare.account = u"alipay"_s;
        f.add(bare);
        Tx taxi = tx(u"g3"_s, TransactionType::expense, u"2025-03-04T09:00:00+08:00"_s, 1000, u"transport"_s);
        taxi.description = u"打车"_s;
        taxi.account = u"cash"_s;
        f.add(taxi);
        Tx move = tx(u"g4"_s, TransactionType::transfer, u"2025-03-05T09:00:00+08:00"_s, 50000);
        move.toAccount = u"alipay"_s;
        f.add(move);

        const QueryResult r =
            QueryEngine(f.ledger())
                .run(query(Metric::sum, GroupBy(groupBy), DateRange{u"2025-02-01"_s, u"2025-03-31"_s}));
        QCOMPARE(queryRowsText(r.rows), rows);
        // Evidence is the same newest-first list whatever the grouping.
        QCOMPARE(r.transactionIds, (QStringList{u"g3"_s, u"g2"_s, u"g1"_s, u"g0"_s}));
        QCOMPARE(r.matchedCount, 4);
    }

    void labelsOfMissingRecords() {
        // A category or account that no longer exists is labelled with its id.
        test::EngineFixture f;
        // Foreign keys are off only while a record is written that names a category and an account
        // that do not exist; they are back on before any query runs.
        f.db().execute(u"PRAGMA foreign_keys = OFF;"_s);
        Tx t = tx(u"x"_s, TransactionType::expense, u"2025-03-05T12:00:00+08:00"_s, 100, u"gone"_s);
        t.account = u"closed"_s;
        f.add(t);
        f.db().execute(u"PRAGMA foreign_keys = ON;"_s);
        QueryEngine engine(f.ledger());
        QCOMPARE(queryRowsText(engine.run(query(Metric::sum, GroupBy::category)).rows), u"gone|gone|CNY|100|1"_s);
        QCOMPARE(queryRowsText(engine.run(query(Metric::sum, GroupBy::account)).rows), u"closed|closed|CNY|100|1"_s);
    }

    void transferGroupsBySourceAccount() {
        test::EngineFixture f;
        Tx move = tx(u"move"_s, TransactionType::transfer, u"2025-03-05T09:00:00+08:00"_s, 50000);
        move.account = u"alipay"_s;
        move.toAccount = u"cash"_s;
        f.add(move);
        QueryEngine engine(f.ledger());
        QueryDsl q = query(Metric::sum, GroupBy::account, kMarch, {TransactionType::transfer});
        // The transfer is grouped under its source account alone.
        QCOMPARE(queryRowsText(engine.run(q).rows), u"alipay|支付宝|CNY|50000|1"_s);
        // An account filter passes a transfer by either of its sides.
        q.filter.accountIds = {u"cash"_s};
        // The filtered account is the destination only, and the transfer still passes; the account
        // filtered next is on neither side and passes nothing.
        QCOMPARE(engine.run(q).matchedCount, 1);
        q.filter.accountIds = {u"wechat"_s};
        QCOMPARE(engine.run(q).matchedCount, 0);
    }

    void categoryFilterTakesDescendants() {
        test::EngineFixture f;
        // A child of food and a grandchild under that child, so the filter must follow more than
        // one level.
        const Category coffee = f.ledger().createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        const Category beans = f.ledger().createCategory(CategoryKind::expense, u"咖啡豆"_s, coffee.id);
        f.add(tx(u"a"_s, TransactionType::expense, u"2025-03-02T12:00:00+08:00"_s, 3000, u"food"_s));
        f.add(tx(u"b"_s, TransactionType::expense, u"2025-03-03T12:00:00+08:00"_s, 800, coffee.id));
        f.add(tx(u"c"_s, TransactionType::expense, u"2025-03-04T12:00:00+08:00"_s, 200, beans.id));
        f.add(tx(u"d"_s, TransactionType::expense, u"2025-03-05T12:00:00+08:00"_s, 1000, u"transport"_s));
        f.add(tx(u"e"_s, TransactionType::expense, u"2025-03-06T12:00:00+08:00"_s, 500));
        QueryEngine engine(f.ledger());
        QueryDsl q = query(Metric::sum);
        q.filter.categoryIds = {u"food"_s};
        // food with its two descendants: 3000 + 800 + 200 = 4000 over 3 records; transport and the
        // uncategorised record stay out.
        QCOMPARE(queryRowsText(engine.run(q).rows), u"all|合计|CNY|4000|3"_s);
        q.filter.categoryIds = {coffee.id, u"transport"_s};
        // The child's subtree plus transport: 800 + 200 + 1000 = 2000 over 3 records.
        QCOMPARE(queryRowsText(engine.run(q).rows), u"all|合计|CNY|2000|3"_s);
        // An id no category has selects nothing, and a transaction without a category never passes.
        q.filter.categoryIds = {u"nothing"_s};
        QVERIFY(engine.run(q).rows.isEmpty());
    }

    void maximumAndAverage() {
        test::EngineFixture f;
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 3000);
        f.expense(u"2025-03-03T12:00:00+08:00"_s, 5000);
        f.expense(u"2025-03-04T12:00:00+08:00"_s, 5000);
        // The id of the later of the two 5000 expenses, the one a max row must name.
        const QString newer = f.lastId();
        QueryEngine engine(f.ledger());
        const QueryResult max = engine.run(query(Metric::max));
        QCOMPARE(queryRowsText(max.rows), u"all|合计|CNY|5000|3|"_s + newer);

        // At the very same time, the one recorded later is the newer.
        test::EngineFixture g;
        g.expense(u"2025-03-03T12:00:00+08:00"_s, 5000);
        g.expense(u"2025-03-03T12:00:00+08:00"_s, 5000);
        // Two 5000 expenses at one instant: the one recorded second is the newer and supplies the
        // id.
        QCOMPARE(QueryEngine(g.ledger()).run(query(Metric::max)).rows.first().transactionId, g.lastId());

        test::EngineFixture h;
        h.expense(u"2025-03-02T12:00:00+08:00"_s, 500);
        h.expense(u"2025-03-03T12:00:00+08:00"_s, 300);
        h.expense(u"2025-03-04T12:00:00+08:00"_s, 200);
        // 1000 / 3 truncates to 333; the count metric reports 3 as its value.
        QCOMPARE(queryRowsText(QueryEngine(h.ledger()).run(query(Metric::avg)).rows), u"all|合计|CNY|333|3"_s);
        QCOMPARE(queryRowsText(QueryEngine(h.ledger()).run(query(Metric::count)).rows), u"all|合计|CNY|3|3"_s);
    }

    void averageTruncatesTowardsZero() {
        // Refunds larger than the spending: -101 / 2 is -50, not -51.
        test::EngineFixture f;
        f.add(tx(u"a"_s, TransactionType::expense, u"2025-03-02T12:00:00+08:00"_s, 100));
        f.add(tx(u"b"_s, TransactionType::refund, u"2025-03-03T12:00:00+08:00"_s, 201));
        const QueryResult r = QueryEngine(f.ledger()).run(query(Metric::avg));
        // The refund is netted to -201, so the average is (100 - 201) / 2.
        QCOMPARE(queryRowsText(r.rows), u"all|合计|CNY|-50|2"_s);
        // The maximum is the largest signed value: the expense, not the refund.
        QCOMPARE(queryRowsText(QueryEngine(f.ledger()).run(query(Metric::max)).rows), u"all|合计|CNY|100|2|a"_s);
    }

    void orderAndLimit_data() {
        QTest::addColumn<bool>("desc");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("keys");
        QTest::newRow("largest first") << true << 20 << u"food,daily,,transport"_s;
        QTest::newRow("the largest") << true << 1 << u"food"_s;
        QTest::newRow("smallest first") << false << 20 << u"transport,daily,,food"_s;
        QTest::newRow("the smallest") << false << 1 << u"transport"_s;
    }
    void orderAndLimit() {
        QFETCH(bool, desc);
        QFETCH(int, limit);
        QFETCH(QString, keys);
        // daily and the uncategorised group are equal: the one whose newest record is newer comes first either way.
        test::EngineFixture f;
        // food 7000, uncategorised 2000, daily 2000 and transport 1000. daily's only record is
        // newer than the uncategorised one, so daily leads the tie in both orders.
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 7000, u"food"_s);
        f.expense(u"2025-03-03T12:00:00+08:00"_s, 2000);
        f.expense(u"2025-03-04T12:00:00+08:00"_s, 2000, u"daily"_s);
        f.expense(u"2025-03-05T12:00:00+08:00"_s, 1000, u"transport"_s);
        QueryDsl q = query(Metric::sum, GroupBy::category);
        q.desc = desc;
        q.limit = limit;
        const QueryResult r = QueryEngine(f.ledger()).run(q);
        QStringList got;
        for (const QueryRow& row : r.rows) {
            got.append(row.key);
        }
        QCOMPARE(got.join(u','), keys);
        QCOMPARE(r.matchedCount, 4); // the limit cuts rows, not the evidence
    }

    void evidenceIsCappedAndComesFromTheMainRange() {
        test::EngineFixture f;
        // 250 March records spread over the month by i % 31, plus 10 in February that only the
        // comparison range covers.
        for (int i = 0; i < 250; ++i) {
            f.expense(QDate(2025, 3, 1).addDays(i % 31).toString(u"yyyy-MM-dd"_s) + u"T10:00:00+08:00"_s, 100);
        }
        for (int i = 0; i < 10; ++i) {
            f.expense(u"2025-02-10T10:00:00+08:00"_s, 100);
        }
        QueryDsl q = query(Metric::sum);
        q.compareTo = kFebruary;
        const QueryResult r = QueryEngine(f.ledger()).run(q);
        QCOMPARE(r.matchedCount, 250);
        // 250 matches but 200 ids: the evidence cap, not the match count, limits the list.
        QCOMPARE(r.transactionIds.size(), 200);
        QCOMPARE(queryRowsText(r.rows), u"all|合计|CNY|25000|250"_s);
        QVERIFY(r.compareRows.has_value());
        QCOMPARE(queryRowsText(*r.compareRows), u"all|合计|CNY|1000|10"_s);
        // Newest first: the 31st of March's records lead, the last recorded of them first.
        QCOMPARE(r.transactionIds.first(), u"e248"_s);
        // Engine and reference choose the same capped ids in the same order.
        QCOMPARE(r.transactionIds.toVector(), reference(f.ledger(), q).transactionIds.toVector());
        // Written and read back as the conversation history keeps it.
        QCOMPARE(dumpJson(QueryResult::fromJson(r.toJson()).toJson()), dumpJson(r.toJson()));
    }

    void localDateIsTheRecordsOwn() {
        // The day of a record is the local day at its own offset, not the UTC day nor the reader's.
        test::EngineFixture f;
        f.add(tx(u"early-march"_s, TransactionType::expense, u"2025-03-01T00:30:00+08:00"_s, 100));   // 02-28 UTC
        f.add(tx(u"late-february"_s, TransactionType::expense, u"2025-02-28T23:30:00-05:00"_s, 200)); // 03-01 UTC
        f.add(tx(u"end-of-march"_s, TransactionType::expense, u"2025-03-31T23:59:00+14:00"_s, 400));
        QueryEngine engine(f.ledger());
        const QueryResult march = engine.run(query(Metric::sum, GroupBy::day));
        // Each record counts on its own local day: the one at +14:00 keeps the 31st, and the one
        // at -05:00 stays in February although its UTC day is in March.
        QCOMPARE(queryRowsText(march.rows), u"2025-03-31|2025-03-31|CNY|400|1;2025-03-01|2025-03-01|CNY|100|1"_s);
        QCOMPARE(queryRowsText(engine.run(query(Metric::sum, GroupBy::none, kFebruary)).rows), u"all|合计|CNY|200|1"_s);
    }

    void daysThatDoNotExist_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("rows");
        // 2025-02-30 is 2025-03-02, as the calendar runs.
        QTest::newRow("to the 30th of February")
            << uR"({"time_range":{"from":"2025-02-01","to":"2025-02-30"},"group_by":"day"})"_s
            << u"2025-03-02|2025-03-02|CNY|300|1;2025-03-01|2025-03-01|CNY|200|1;2025-02-28|2025-02-28|CNY|100|1"_s;
        // 2025-02-31 reads as the 3rd of March, so only the 400 record is inside.
        QTest::newRow("from the 31st of February")
            << uR"({"time_range":{"from":"2025-02-31","to":"2025-03-31"}})"_s << u"all|合计|CNY|400|1"_s;
        // Running backwards once read as days: nothing is selected.
        QTest::newRow("backwards") << uR"({"time_range":{"from":"2025-02-31","to":"2025-03-02"}})"_s << QString();
        // Day 00 reads as the last day of February, so the range covers two days: 100 + 200 = 300
        // over 2 records.
        QTest::newRow("day 00") << uR"({"time_range":{"from":"2025-03-00","to":"2025-03-01"}})"_s
                                << u"all|合计|CNY|300|2"_s;
        // The widest dates of the yyyy-MM-dd shape are accepted and cover all four records.
        QTest::newRow("all of the shape")
            << uR"({"time_range":{"from":"0000-01-01","to":"9999-12-31"}})"_s << u"all|合计|CNY|1000|4"_s;
    }
    void daysThatDoNotExist() {
        QFETCH(QString, json);
        QFETCH(QString, rows);
        test::EngineFixture f;
        f.expense(u"2025-02-28T12:00:00+08:00"_s, 100);
        f.expense(u"2025-03-01T12:00:00+08:00"_s, 200);
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 300);
        f.expense(u"2025-03-03T12:00:00+08:00"_s, 400);
        const QueryDsl q = QueryDsl::fromJson(parseJson(json.toUtf8()));
        QueryEngine engine(f.ledger());
        const QueryResult r = engine.run(q);
        QCOMPARE(queryRowsText(r.rows), rows);
        // The whole JSON must match the reference, so ids and match counts agree as well as rows.
        QCOMPARE(dumpJson(r.toJson()), dumpJson(reference(f.ledger(), q).toJson()));

        // The same range as a comparison and as a forecast.
        QueryDsl compared = q;
        compared.timeRange = kMarch;
        compared.compareTo = q.timeRange;
        // The same range given as compareTo must give the same rows as when it is the main range.
        QCOMPARE(queryRowsText(*engine.run(compared).compareRows), rows);
        QueryDsl forecast = q;
        forecast.metric = Metric::forecast;
        // A forecast has five rows whatever the range, as the forecast tests list them.
        QCOMPARE(engine.run(forecast).rows.size(), 5);
    }

    void misshapenRangeFails() {
        // A range built in code (not read from JSON) of the wrong shape fails as the query language does.
        test::EngineFixture f;
        // The month and day lack leading zeros, which is the wrong shape.
        QueryDsl q = query(Metric::sum, GroupBy::none, DateRange{u"2025-3-1"_s, u"2025-03-31"_s});
        QVERIFY_THROWS_EXCEPTION(FormatError, QueryEngine(f.ledger()).run(q));
    }

    void rowFilters_data() {
        QTest::addColumn<std::optional<QString>>("merchantLike");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("merchant") << std::optional<QString>(u"star"_s) << QStringList{} << QStringList{u"latte"_s};
        QTest::newRow("merchant, upper case")
            << std::optional<QString>(u"STAR"_s) << QStringList{} << QStringList{u"latte"_s};
        // Both descriptions contain the pattern; ids come newest first.
        QTest::newRow("description") << std::optional<QString>(u"拿铁"_s) << QStringList{}
                                     << QStringList{u"tea"_s, u"latte"_s};
        // The pattern spans the end of the merchant, the joining blank and the start of the
        // description.
        QTest::newRow("across the blank")
            << std::optional<QString>(u"bucks lat"_s) << QStringList{} << QStringList{u"latte"_s};
        // Lowercasing must cover non-ASCII letters, so the upper-case merchant ÉCOLE matches é.
        QTest::newRow("non-ASCII lower case")
            << std::optional<QString>(u"école"_s) << QStringList{} << QStringList{u"school"_s};
        // An engaged but empty pattern passes every record, listed newest first.
        QTest::newRow("empty text passes everything")
            << std::optional<QString>(QString()) << QStringList{} << QStringList{u"school"_s, u"tea"_s, u"latte"_s};
        QTest::newRow("one tag") << std::optional<QString>() << QStringList{u"work"_s}
                                 << QStringList{u"tea"_s, u"latte"_s};
        QTest::newRow("every tag") << std::optional<QString>() << QStringList{u"work"_s, u"trip"_s}
                                   << QStringList{u"latte"_s};
        // Every tag is required, and no record has home, so nothing matches.
        QTest::newRow("a tag nobody has")
            << std::optional<QString>() << QStringList{u"work"_s, u"home"_s} << QStringList{};
        QTest::newRow("merchant and tag")
            << std::optional<QString>(u"拿铁"_s) << QStringList{u"trip"_s} << QStringList{u"latte"_s};
    }
    void rowFilters() {
        QFETCH(std::optional<QString>, merchantLike);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, ids);
        test::EngineFixture f;
        Tx latte = tx(u"latte"_s, TransactionType::expense, u"2025-03-02T12:00:00+08:00"_s, 3000);
        latte.merchant = u"Starbucks"_s;
        latte.description = u"latte 拿铁"_s;
        latte.tags = {u"work"_s, u"trip"_s};
        f.add(latte);
        Tx tea = tx(u"tea"_s, TransactionType::expense, u"2025-03-03T12:00:00+08:00"_s, 1500);
        tea.description = u"抹茶拿铁"_s;
        tea.tags = {u"work"_s};
        f.add(tea);
        Tx school = tx(u"school"_s, TransactionType::expense, u"2025-03-04T12:00:00+08:00"_s, 900);
        school.merchant = u"ÉCOLE"_s;
        f.add(school);
        QueryDsl q = query(Metric::sum);
        q.filter.merchantLike = merchantLike;
        q.filter.tags = tags;
        const QueryResult r = QueryEngine(f.ledger()).run(q);
        // The ids, newest first, show exactly which records passed.
        QCOMPARE(r.transactionIds, ids);
        QCOMPARE(dumpJson(r.toJson()), dumpJson(reference(f.ledger(), q).toJson()));
    }

    // The set-wise answers agree with the plain record-by-record reading on a varied ledger, for every metric and
    // grouping, with and without filters, comparisons, orders and limits.
    void agreesWithThePlainReading_data() {
        // 4 metrics times 7 groupings times 5 variants give 140 rows.
        QTest::addColumn<QueryDsl>("q");
        const QList<Metric> metrics{Metric::sum, Metric::count, Metric::avg, Metric::max};
        const QList<GroupBy> groupings{GroupBy::none, GroupBy::category, GroupBy::account, GroupBy::merchant,
                                       GroupBy::day,  GroupBy::month,    GroupBy::currency};
        for (Metric m : metrics) {
            for (GroupBy g : groupings) {
                const QString name = jsonName(m) + u' ' + jsonName(g);
                QueryDsl q = query(m, g, DateRange{u"2025-02-01"_s, u"2025-03-31"_s});
                QTest::newRow(qPrintable(name + u", two months"_s)) << q;
                // Reuses the two-month query with the range dropped, ascending order and a limit
                // of 5.
                q.timeRange.reset();
                q.desc = false;
                q.limit = 5;
                QTest::newRow(qPrintable(name + u", all time, ascending, 5"_s)) << q;
                // Refunds asked for explicitly are not netted. The food filter must also take the
                // child category made for this ledger. February is the comparison.
                q = query(m, g, kMarch, {TransactionType::expense, TransactionType::refund});
                q.compareTo = kFebruary;
                q.filter.categoryIds = {u"food"_s};
                QTest::newRow(qPrintable(name + u", refunds apart, food, compared"_s)) << q;
                q = query(m, g, DateRange{u"2025-01-15"_s, u"2025-04-30"_s},
                          {TransactionType::income, TransactionType::transfer});
                // Two account ids, one of them the USD account.
                q.filter.accountIds = {u"alipay"_s, u"usd"_s};
                QTest::newRow(qPrintable(name + u", income and transfers, two accounts"_s)) << q;
                q = query(m, g, DateRange{u"2025-01-01"_s, u"2025-04-30"_s});
                q.filter.merchantLike = u"star"_s;
                q.filter.tags = {u"work"_s};
                QTest::newRow(qPrintable(name + u", merchant and tag"_s)) << q;
            }
        }
    }
    void agreesWithThePlainReading() {
        QFETCH(QueryDsl, q);
        // The first row builds the varied ledger; every later row of the table queries the same
        // one.
        if (!m_varied) {
            // One ledger for the whole table.
            m_varied = std::make_unique<test::EngineFixture>();
            // A child of food, handed to fillVaried, so the food filter meets a descendant.
            const Category child = m_varied->ledger().createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
            fillVaried(*m_varied, child.id);
        }
        const QueryResult got = QueryEngine(m_varied->ledger()).run(q);
        const QueryResult want = reference(m_varied->ledger(), q);
        // Rows are checked first so a failure shows the row text; the whole JSON then also covers
        // ids, match counts and comparison rows.
        QCOMPARE(queryRowsText(got.rows), queryRowsText(want.rows));
        QCOMPARE(dumpJson(got.toJson()), dumpJson(want.toJson()));
    }

    // Rows of equal value stand in the order of their groups' newest records; records at one instant are in the
    // order they were recorded, the later first.
    void equalRowsFollowTheirNewestRecords_data() {
        QTest::addColumn<QStringList>("records"); // "category@time", in the order recorded
        QTest::addColumn<QString>("keys");
        // The two records share an instant, and transport was recorded later, so it is the newer
        // and leads.
        QTest::newRow("one instant") << QStringList{u"food@12"_s, u"transport@12"_s} << u"transport,food"_s;
        QTest::newRow("one instant, recorded the other way")
            << QStringList{u"transport@12"_s, u"food@12"_s} << u"food,transport"_s;
        QTest::newRow("three at one instant")
            << QStringList{u"daily@12"_s, u"food@12"_s, u"transport@12"_s} << u"transport,food,daily"_s;
        // food's newest record, at 13, puts it first. Of the two at 12, daily was recorded fifth
        // and transport second, so daily comes before transport.
        QTest::newRow("a newer record decides")
            << QStringList{u"food@12"_s, u"transport@12"_s, u"food@13"_s, u"transport@10"_s, u"daily@12"_s}
            << u"food,daily,transport"_s;
        // food leads through its record at 13. At 12, transport's record comes after daily's in
        // the recording order, so transport is the newer; the 09 records play no part.
        QTest::newRow("an older record at the shared instant does not count")
            << QStringList{u"food@13"_s,      u"daily@12"_s, u"food@12"_s,
                           u"transport@12"_s, u"daily@09"_s, u"transport@09"_s}
            << u"food,transport,daily"_s;
    }
    void equalRowsFollowTheirNewestRecords() {
        QFETCH(QStringList, records);
        QFETCH(QString, keys);
        test::EngineFixture f;
        QHash<QString, int> perCategory;
        // Records are counted per category first, so each record gets 600 divided by its
        // category's count: two food records of 300 each sum to 600.
        for (const QString& r : records) {
            ++perCategory[r.section(u'@', 0, 0)];
        }
        int serial = 0;
        for (const QString& r : records) {
            const QStringList parts = r.split(u'@');
            // Every category sums to 600, and its records are all of one amount.
            f.add(tx(u"r"_s + QString::number(++serial), TransactionType::expense,
                     u"2025-03-05T"_s + parts[1] + u":00:00+08:00"_s, 600 / perCategory[parts[0]], parts[0]));
        }
        // Only the sums are all equal, so only the sum order depends purely on the ties. Count and
        // max rows are still compared with the reference.
        for (Metric m : {Metric::count, Metric::sum, Metric::max}) {
            const QueryResult r = QueryEngine(f.ledger()).run(query(m, GroupBy::category));
            QStringList got;
            for (const QueryRow& row : r.rows) {
                got.append(row.key);
            }
            if (m == Metric::sum) {
                QCOMPARE(got.join(u','), keys);
            }
            QCOMPARE(queryRowsText(r.rows), queryRowsText(reference(f.ledger(), query(m, GroupBy::category)).rows));
        }
    }

    // On a three-year ledger of a few thousand records: a month, a year, a year asked month by month and all time,
    // by category, by month and in total, against the sums taken straight over the records written.
    void agreesWithSumsOverASeededLedger_data() {
        QTest::addColumn<Metric>("metric");
        QTest::addColumn<GroupBy>("grouping");
        QTest::addColumn<std::optional<DateRange>>("range");
        // Three ranges times three groupings times three metrics give 27 rows, followed by the
        // twelve months of 2024.
        const QList<std::pair<const char*, std::optional<DateRange>>> ranges{
            {"a month", DateRange{u"2025-03-01"_s, u"2025-03-31"_s}},
            {"a year", DateRange{u"2024-01-01"_s, u"2024-12-31"_s}},
            {"all time", std::nullopt}};
        for (const auto& [name, range] : ranges) {
            for (GroupBy g : {GroupBy::none, GroupBy::category, GroupBy::month}) {
                for (Metric m : {Metric::sum, Metric::count, Metric::max}) {
                    QTest::addRow("%s, %s, %s", name, qPrintable(jsonName(g)), qPrintable(jsonName(m)))
                        << m << g << range;
                }
            }
        }
        for (int month = 1; month <= 12; ++month) {
            const QDate first(2024, month, 1);
            // The month's last day is the next month's first minus one day: for February 2024 that
            // is the 29th.
            QTest::addRow("2024-%02d", month)
                << Metric::sum << GroupBy::category
                << std::optional<DateRange>(DateRange{first.toString(u"yyyy-MM-dd"_s),
                                                      first.addMonths(1).addDays(-1).toString(u"yyyy-MM-dd"_s)});
        }
    }
    void agreesWithSumsOverASeededLedger() {
        QFETCH(Metric, metric);
        QFETCH(GroupBy, grouping);
        QFETCH(std::optional<DateRange>, range);
        if (!m_seeded) {
            // Built once with 4000 records and shared with the balance test.
            m_seeded = std::make_unique<SeededLedger>(4000);
        }
        QueryDsl q = query(metric, grouping, range);
        // The limit is raised to kMaxLimit because SeededLedger::expenses cuts no rows.
        q.limit = QueryDsl::kMaxLimit;
        const QueryResult got = QueryEngine(m_seeded->fixture.ledger()).run(q);
        const QueryResult want = m_seeded->expenses(metric, grouping, range);
        // Every range must hold records, so the comparison is never between two empty answers.
        QVERIFY(want.matchedCount > 0);
        // Labels are left out because the in-memory list knows no category names.
        QCOMPARE(plainRowsText(got.rows), plainRowsText(want.rows));
        QCOMPARE(got.matchedCount, want.matchedCount);
        QCOMPARE(got.transactionIds, want.transactionIds);
    }

    void balancesAgreeWithSumsOverASeededLedger() {
        if (!m_seeded) {
            m_seeded = std::make_unique<SeededLedger>(4000);
        }
        // A balance query gives one row per account, checked here by key and value only.
        const QueryResult got = QueryEngine(m_seeded->fixture.ledger()).run(query(Metric::balance));
        QStringList want;
        for (const auto& [id, initial] :
             QList<std::pair<QString, qint64>>{{u"wechat"_s, 0}, {u"alipay"_s, 0}, {u"cash"_s, 10000}, {u"usd"_s, 0}}) {
            want.append(id + u'|' + QString::number(m_seeded->balance(id, initial)));
        }
        QStringList rows;
        for (const QueryRow& r : got.rows) {
            rows.append(r.key + u'|' + QString::number(r.valueMinor));
        }
        QCOMPARE(rows, want);
        // The listing holds every confirmed record once, newest first.
        QStringList listed;
        for (const Transaction& t : m_seeded->fixture.ledger().listTransactions(kAllRows)) {
            listed.append(t.id);
        }
        QStringList confirmed;
        for (const SeededLedger::Record& r : m_seeded->records) {
            if (!r.tx.voided) {
                confirmed.append(r.tx.id);
            }
        }
        // The listing must equal SeededLedger's non-voided records in its own sort order, which
        // shows that order matches the engine's.
        QCOMPARE(listed, confirmed);
    }

    void forecast_data() {
        QTest::addColumn<std::optional<DateRange>>("range");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("ids");
        // The expected labels put today at the 12th of March: 12 days gone and 19 left. Spent is
        // 30000 + 10000 - 4000 = 36000, and 36000 / 12 = 3000 a day. Projected is 36000 + 3000 *
        // 19 = 93000, and 500000 income - 93000 = 407000.
        QTest::newRow("this month so far")
            << std::optional<DateRange>(kMarch)
            << u"spent|已支出（12 天）|CNY|36000|3;daily_avg|日均|CNY|3000|3;projected|预计到期末（还有 19 "
               u"天）|CNY|93000|3;"
               "income|期内收入|CNY|500000|3;projected_balance|预计结余|CNY|407000|3"_s
            << 3;
        QTest::newRow("no range: this month")
            << std::optional<DateRange>()
            << u"spent|已支出（12 天）|CNY|36000|3;daily_avg|日均|CNY|3000|3;"
               "projected|预计到期末（还有 19 天）|CNY|93000|3;income|期内收入|CNY|500000|3;"
               "projected_balance|预计结余|CNY|407000|3"_s
            << 3;
        // The range has ended: 28000 over 28 days is 1000 a day, with 0 days left, so the
        // projection equals the spending and the balance is -28000.
        QTest::newRow("a past range")
            << std::optional<DateRange>(kFebruary)
            << u"spent|已支出（28 天）|CNY|28000|1;daily_avg|日均|CNY|1000|1;projected|预计到期末（还有 0 "
               u"天）|CNY|28000|1;"
               "income|期内收入|CNY|0|1;projected_balance|预计结余|CNY|-28000|1"_s
            << 1;
        // Nothing lies in a range after today, so every value is 0 and there are no ids.
        QTest::newRow("a range after today")
            << std::optional<DateRange>(DateRange{u"2025-04-01"_s, u"2025-04-30"_s})
            << u"spent|已支出（1 天）|CNY|0|0;daily_avg|日均|CNY|0|0;projected|预计到期末（还有 29 天）|CNY|0|0;"
               "income|期内收入|CNY|0|0;projected_balance|预计结余|CNY|0|0"_s
            << 0;
    }
    void forecast() {
        QFETCH(std::optional<DateRange>, range);
        QFETCH(QString, rows);
        QFETCH(int, ids);
        test::EngineFixture f;
        f.expense(u"2025-02-10T12:00:00+08:00"_s, 28000);
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 30000);
        f.expense(u"2025-03-05T12:00:00+08:00"_s, 10000);
        f.add(tx(u"refund"_s, TransactionType::refund, u"2025-03-06T12:00:00+08:00"_s, 4000)); // counts against
        f.add(tx(u"pay"_s, TransactionType::income, u"2025-03-10T12:00:00+08:00"_s, 500000, u"salary"_s));
        // The category grouping does not change the five forecast rows.
        QueryDsl q = query(Metric::forecast, GroupBy::category, range);
        const QueryResult r = QueryEngine(f.ledger()).run(q);
        QCOMPARE(queryRowsText(r.rows), rows);
        QCOMPARE(r.transactionIds.size(), ids);
        // The refund and both March expenses are the 3 evidence ids; the income is not among them.
        QCOMPARE(r.matchedCount, ids);
        QVERIFY(!r.compareRows);
        QVERIFY(r.query == q); // the query comes back as it was asked
    }

    void forecastOnAnEmptyLedger() {
        test::EngineFixture f;
        const QueryResult r = QueryEngine(f.ledger()).run(query(Metric::forecast));
        // An empty ledger still gives five rows, all 0, in CNY.
        QCOMPARE(queryRowsText(r.rows),
                 u"spent|已支出（12 天）|CNY|0|0;daily_avg|日均|CNY|0|0;projected|预计到期末（还有 19 天）|CNY|0|0;"
                 "income|期内收入|CNY|0|0;projected_balance|预计结余|CNY|0|0"_s);
        QVERIFY(r.transactionIds.isEmpty());
    }

    void forecastTakesTheNewestExpensesCurrency() {
        test::EngineFixture f;
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 9000);
        f.expense(u"2025-03-03T12:00:00+08:00"_s, 1200, std::nullopt, u"USD"_s);
        f.add(tx(u"pay"_s, TransactionType::income, u"2025-03-04T12:00:00+08:00"_s, 500000, u"salary"_s));
        // The newest expense is in USD, so the forecast works in USD. 1200 / 12 = 100 a day, and
        // 1200 + 100 * 19 = 3100. The CNY income is not counted in USD, so income is 0 and the
        // balance is -3100.
        const QueryResult r = QueryEngine(f.ledger()).run(query(Metric::forecast));
        QCOMPARE(queryRowsText(r.rows), u"spent|已支出（12 天）|USD|1200|2;daily_avg|日均|USD|100|2;"
                                        "projected|预计到期末（还有 19 天）|USD|3100|2;income|期内收入|USD|0|2;"
                                        "projected_balance|预计结余|USD|-3100|2"_s);
    }

    void balances() {
        test::EngineFixture f;
        f.expense(u"2025-03-02T12:00:00+08:00"_s, 3000);
        Tx move = tx(u"move"_s, TransactionType::transfer, u"2025-03-03T12:00:00+08:00"_s, 2000);
        move.account = u"cash"_s;
        move.toAccount = u"alipay"_s;
        f.add(move);
        Tx voided = tx(u"voided"_s, TransactionType::expense, u"2025-03-04T12:00:00+08:00"_s, 500);
        voided.account = u"alipay"_s;
        voided.voided = true;
        f.add(voided);
        QueryEngine engine(f.ledger());
        // Balances ignore both the grouping and the missing range.
        QueryDsl q = query(Metric::balance, GroupBy::category, std::nullopt);
        QueryResult r = engine.run(q);
        // The expense takes 3000 from the default account. The transfer moves 2000 from cash,
        // 10000 - 2000 = 8000, to the destination. The voided 500 changes nothing, and the USD
        // account stays at 0.
        QCOMPARE(queryRowsText(r.rows),
                 u"wechat|微信|CNY|-3000|0;alipay|支付宝|CNY|2000|0;cash|现金|CNY|8000|0;usd|美元卡|USD|0|0"_s);
        QVERIFY(r.transactionIds.isEmpty());
        // For balances matchedCount is the number of account rows; no evidence ids are given.
        QCOMPARE(r.matchedCount, 4);
        q.filter.accountIds = {u"cash"_s, u"old"_s};
        r = engine.run(q);
        // The unknown account id matches no account and adds no row.
        QCOMPARE(queryRowsText(r.rows), u"cash|现金|CNY|8000|0"_s);
        QCOMPARE(r.matchedCount, 1);
    }

    void thisMonth_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("march") << u"2025-03-12"_s << u"2025-03-01"_s << u"2025-03-31"_s;
        QTest::newRow("leap february") << u"2024-02-10"_s << u"2024-02-01"_s << u"2024-02-29"_s;
        QTest::newRow("february") << u"2025-02-28"_s << u"2025-02-01"_s << u"2025-02-28"_s;
        QTest::newRow("december") << u"2025-12-31"_s << u"2025-12-01"_s << u"2025-12-31"_s;
    }
    void thisMonth() {
        QFETCH(QString, date);
        QFETCH(QString, from);
        QFETCH(QString, to);
        // The first and last day of the given date's month, leap February included.
        QCOMPARE(QueryEngine::thisMonth(date), (DateRange{from, to}));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestQueryEngine)
#include "tst_query_engine.moc"
