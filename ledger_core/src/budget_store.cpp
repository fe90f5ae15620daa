#include "ledger_core/budget_store.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "common/text.h"
#include "ledger_core/change_log.h"
#include "ledger_core/day_text.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/transaction.h"
#include "ledger_core/models/ulid.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <map>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kList = u"SELECT * FROM budgets ORDER BY created_at, rowid"_s;
const QString kListActive = u"SELECT * FROM budgets WHERE is_active = 1 ORDER BY created_at, rowid"_s;
const QString kSelectById = u"SELECT * FROM budgets WHERE id = ?"_s;
const QString kInsert = u"INSERT INTO budgets(id,name,category_id,amount_minor,currency,period,start_date,end_date,"
                        "alert_threshold,is_active,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,1,?,?)"_s;
const QString kUpsert = u"INSERT OR REPLACE INTO budgets(id,name,category_id,amount_minor,currency,period,start_date,"
                        "end_date,alert_threshold,is_active,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kDelete = u"DELETE FROM budgets WHERE id = ?"_s;
// The confirmed expenses and refunds of an instant window with the extremes of their postings (a transaction's
// amount is the larger magnitude of the two; both are null without postings). The window walks idx_tx_occurred:
// the unary "+" keeps SQLite off the status and type indexes, which match most of the table, and the postings are
// looked up per row through idx_posting_tx rather than joined, which would have SQLite scan all postings.
const QString kSpendingCandidates =
    u"SELECT t.type, t.currency, t.category_id, t.occurred_at_ms, t.tz_offset_min, "
    "(SELECT MIN(p.amount_minor) FROM postings p WHERE p.transaction_id = t.id) AS lo, "
    "(SELECT MAX(p.amount_minor) FROM postings p WHERE p.transaction_id = t.id) AS hi "
    "FROM transactions t WHERE t.occurred_at_ms >= ? AND t.occurred_at_ms < ? AND +t.status = 'confirmed' "
    "AND +t.type IN ('expense','refund')"_s;

const QString kBudgetWhat = u"budget"_s;
const QString kOffsetOutOfRange = u"column tz_offset_min is out of range"_s;

constexpr qint64 kMillisPerDay = 86'400'000;
const QDate kEpochDay(1970, 1, 1);

// One confirmed expense or refund near a period: what the spending sum needs of it.
struct Candidate {
    bool refund = false;
    QString currency;
    std::optional<QString> categoryId;
    QString localDate;
    qint64 amountMinor = 0;
};

qint64 largestMagnitude(qint64 lo, qint64 hi) {
    const auto magnitude = [](qint64 v) {
        return v < 0 ? quint64(0) - static_cast<quint64>(v) : static_cast<quint64>(v);
    };
    const quint64 largest = std::max(magnitude(lo), magnitude(hi));
    if (largest > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        throw StateError(kAmountOutOfRange);
    }
    return static_cast<qint64>(largest);
}

// The candidates of the period from..to: events from a day before its first day to two days after its last, in
// UTC, so that every zone's local days of the period are covered.
QList<Candidate> candidatesOf(LedgerDatabase& db, const QDate& from, const QDate& to) {
    const qint64 fromMs = (kEpochDay.daysTo(from) - 1) * kMillisPerDay;
    const qint64 toMs = (kEpochDay.daysTo(to) + 2) * kMillisPerDay;
    QList<Candidate> candidates;
    for (const DbRow& row : db.select(kSpendingCandidates, {fromMs, toMs})) {
        const qint64 offset = rowInt(row, u"tz_offset_min"_s);
        if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) {
            throw TypeError(kOffsetOutOfRange);
        }
        Candidate c;
        c.refund = rowText(row, u"type"_s) == dbName(TransactionType::refund);
        c.currency = rowText(row, u"currency"_s);
        c.categoryId = rowOptText(row, u"category_id"_s);
        c.localDate = OccurredAt::fromMillis(rowInt(row, u"occurred_at_ms"_s), int(offset)).localDate();
        c.amountMinor = largestMagnitude(rowOptInt(row, u"lo"_s).value_or(0), rowOptInt(row, u"hi"_s).value_or(0));
        candidates.append(std::move(c));
    }
    return candidates;
}

// The category and all its descendants, of any kind. The walk visits each category once, so a parent chain that
// loops ends too.
QSet<QString> subtreeOf(const QString& root, const QHash<QString, QStringList>& children) {
    QSet<QString> set{root};
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        for (const QString& child : children.value(id)) {
            if (!set.contains(child)) {
                set.insert(child);
                pending.append(child);
            }
        }
    }
    return set;
}

qint64 spentOf(const Budget& budget, const QString& from, const QString& to, const QList<Candidate>& candidates,
               const std::optional<QSet<QString>>& categories) {
    qint64 sum = 0;
    for (const Candidate& c : candidates) {
        if (c.currency != budget.currency || c.localDate < from || c.localDate > to) {
            continue;
        }
        if (categories && (!c.categoryId || !categories->contains(*c.categoryId))) {
            continue;
        }
        const std::optional<qint64> next = checkedAdd(sum, c.refund ? -c.amountMinor : c.amountMinor);
        if (!next) {
            throw StateError(kAmountOutOfRange);
        }
        sum = *next;
    }
    return sum;
}

qint64 monthsPerPeriod(BudgetPeriod period) {
    switch (period) {
    case BudgetPeriod::monthly:
        return 1;
    case BudgetPeriod::quarterly:
        return 3;
    case BudgetPeriod::yearly:
        return 12;
    case BudgetPeriod::weekly:
        break;
    }
    return 0;
}

// The k-th boundary of a budget counted in months: the start date's month plus k steps, on its day of the month.
QDate monthBoundary(const QDate& start, qint64 months, const QString& startText) {
    const std::optional<QDate> day = addMonthsCut(start, months, start.day());
    if (!day) {
        throw ArgumentError(kDayOutOfRange + startText);
    }
    return *day;
}

// The first and last day of the budget's period around the day `date`.
std::pair<QDate, QDate> periodDays(const Budget& budget, const QString& date) {
    const QDate start = readDayText(budget.startDate);
    const QDate day = readDayText(date);
    if (budget.period == BudgetPeriod::weekly) {
        const qint64 days = start.daysTo(day);
        // Up to six days before the start belong to the first week; earlier days to the week that holds them.
        const qint64 weeks = days > -7 ? days / 7 : floorDivide(days, 7);
        const QDate first = start.addDays(weeks * 7);
        return {first, first.addDays(6)};
    }
    const qint64 step = monthsPerPeriod(budget.period);
    const qint64 monthsApart = qint64(day.year() - start.year()) * 12 + (day.month() - start.month());
    // The latest boundary on or before the day, or the start itself for a day before it. The boundary in the
    // day's own month may still lie after the day (a later day of the month), hence the step back.
    qint64 k = std::max<qint64>(0, floorDivide(monthsApart, step));
    QDate first = monthBoundary(start, k * step, budget.startDate);
    if (k > 0 && first > day) {
        --k;
        first = monthBoundary(start, k * step, budget.startDate);
    }
    return {first, monthBoundary(start, (k + 1) * step, budget.startDate).addDays(-1)};
}

using Period = std::optional<std::pair<QDate, QDate>>;

// The status of each budget in its period, none where the period is none.
QList<std::optional<BudgetStatus>> statusesOf(Ledger& ledger, LedgerDatabase& db, const QList<Budget>& budgets,
                                              const QList<Period>& periods) {
    // Every category's children, read once for all budgets that have a category.
    QHash<QString, QStringList> children;
    const bool anyCategory =
        std::any_of(budgets.cbegin(), budgets.cend(), [](const Budget& b) { return b.categoryId.has_value(); });
    if (anyCategory) {
        for (const Category& c : ledger.listCategories()) {
            if (c.parentId) {
                children[*c.parentId].append(c.id);
            }
        }
    }

    // One read per distinct period, shared by the budgets that have it.
    std::map<std::pair<QDate, QDate>, QList<Candidate>> candidates;
    QList<std::optional<BudgetStatus>> result;
    result.reserve(budgets.size());
    for (qsizetype i = 0; i < budgets.size(); ++i) {
        const Budget& budget = budgets[i];
        const Period& period = periods[i];
        if (!period) {
            result.append(std::nullopt);
            continue;
        }
        const auto& [first, last] = *period;
        auto it = candidates.find(*period);
        if (it == candidates.end()) {
            it = candidates.emplace(*period, candidatesOf(db, first, last)).first;
        }
        std::optional<QSet<QString>> categories;
        if (budget.categoryId) {
            categories = subtreeOf(*budget.categoryId, children);
        }
        const QString from = isoDate(first);
        const QString to = isoDate(last);
        const qint64 spent = spentOf(budget, from, to, it->second, categories);
        result.append(BudgetStatus{budget, from, to, spent});
    }
    return result;
}

} // namespace

Budget Budget::fromRow(const DbRow& row) {
    Budget b;
    b.id = rowText(row, u"id"_s);
    b.name = rowText(row, u"name"_s);
    b.categoryId = rowOptText(row, u"category_id"_s);
    b.amountMinor = rowInt(row, u"amount_minor"_s);
    b.currency = rowText(row, u"currency"_s);
    b.period = enumFromDb<BudgetPeriod>(rowText(row, u"period"_s));
    b.startDate = rowText(row, u"start_date"_s);
    b.endDate = rowOptText(row, u"end_date"_s);
    b.alertThreshold = rowReal(row, u"alert_threshold"_s);
    b.isActive = rowBool(row, u"is_active"_s);
    return b;
}

bool BudgetStatus::overAlert() const noexcept {
    const double ratio = budget.amountMinor == 0 ? 0.0 : double(spentMinor) / double(budget.amountMinor);
    return ratio >= budget.alertThreshold;
}

BudgetStore::BudgetStore(Ledger& ledger, LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes)
    : m_ledger(ledger), m_db(db), m_clock(std::move(clock)), m_changes(changes) {}

QList<Budget> BudgetStore::list(bool activeOnly) {
    QList<Budget> budgets;
    for (const DbRow& row : m_db.select(activeOnly ? kListActive : kList)) {
        budgets.append(Budget::fromRow(row));
    }
    return budgets;
}

Budget BudgetStore::get(const QString& id) {
    const QList<DbRow> rows = m_db.select(kSelectById, {id});
    if (rows.isEmpty()) {
        throw NotFoundException(BudgetText::entity, id);
    }
    return Budget::fromRow(rows.first());
}

Budget BudgetStore::create(const NewBudget& budget) {
    const QString name = trimmed(budget.name);
    if (name.isEmpty()) {
        throw ValidationException(LedgerText::fieldName, LedgerText::required);
    }
    if (budget.amountMinor < 1) {
        throw ValidationException(BudgetText::fieldAmountMinor, BudgetText::mustBePositive);
    }
    if (budget.categoryId && !m_ledger.category(*budget.categoryId)) {
        throw NotFoundException(LedgerText::category, *budget.categoryId);
    }
    return m_db.transaction([&] {
        const QString id = Ulid::next();
        const qint64 now = m_clock();
        m_db.execute(kInsert, {id, name, dbOpt(budget.categoryId), budget.amountMinor, kBudgetCurrency,
                               dbName(budget.period), budget.startDate, DbValue(), kDefaultAlertThreshold, now, now});
        Budget saved = get(id);
        m_changes.record(ChangeEntity::budget, id, toJson(saved));
        return saved;
    });
}

void BudgetStore::delete_(const QString& id) {
    get(id);
    m_db.transaction([&] {
        m_db.execute(kDelete, {id});
        m_changes.record(ChangeEntity::budget, id, std::nullopt, {.deleted = true});
    });
}

QList<BudgetStatus> BudgetStore::statuses(const QString& date) {
    const QList<Budget> budgets = list(true);
    QList<Period> periods;
    periods.reserve(budgets.size());
    for (const Budget& budget : budgets) {
        periods.append(periodDays(budget, date));
    }
    QList<BudgetStatus> result;
    result.reserve(budgets.size());
    for (const std::optional<BudgetStatus>& status : statusesOf(m_ledger, m_db, budgets, periods)) {
        result.append(*status);
    }
    return result;
}

QList<BudgetStatusEntry> BudgetStore::statusEntries(const QString& date) {
    readDayText(date); // a day that does not read is the caller's fault, not one budget's
    const QList<Budget> budgets = list(true);
    QList<Period> periods;
    QList<BudgetStatusEntry> entries;
    periods.reserve(budgets.size());
    entries.reserve(budgets.size());
    for (const Budget& budget : budgets) {
        BudgetStatusEntry entry{budget, std::nullopt, {}};
        try {
            periods.append(periodDays(budget, date));
        } catch (const Error& e) {
            periods.append(std::nullopt);
            entry.failure = e.toString();
        }
        entries.append(std::move(entry));
    }
    const QList<std::optional<BudgetStatus>> statuses = statusesOf(m_ledger, m_db, budgets, periods);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].status = statuses[i];
    }
    return entries;
}

std::pair<QString, QString> BudgetStore::periodRange(const Budget& budget, const QString& date) {
    const auto [first, last] = periodDays(budget, date);
    return {isoDate(first), isoDate(last)};
}

Json BudgetStore::toJson(const Budget& budget) {
    Json j = Json::object();
    j["id"] = toStd(budget.id);
    j["name"] = toStd(budget.name);
    j["category_id"] = jsonOrNull(budget.categoryId);
    j["amount_minor"] = budget.amountMinor;
    j["currency"] = toStd(budget.currency);
    j["period"] = toStd(dbName(budget.period));
    j["start_date"] = toStd(budget.startDate);
    j["end_date"] = jsonOrNull(budget.endDate);
    j["alert_threshold"] = budget.alertThreshold;
    j["is_active"] = budget.isActive;
    return j;
}

Budget BudgetStore::fromJson(const Json& json) {
    requireJsonObject(json, kBudgetWhat);
    Budget b;
    b.id = jsonText(json, "id");
    b.name = jsonText(json, "name");
    b.categoryId = jsonOptText(json, "category_id");
    b.amountMinor = jsonInt(json, "amount_minor");
    b.currency = jsonText(json, "currency");
    b.period = jsonEnum<BudgetPeriod>(json, "period");
    b.startDate = jsonText(json, "start_date");
    b.endDate = jsonOptText(json, "end_date");
    b.alertThreshold = jsonOptReal(json, "alert_threshold").value_or(kDefaultAlertThreshold);
    const auto active = json.find("is_active");
    b.isActive = !(active != json.end() && active->is_boolean() && !active->get<bool>());
    return b;
}

void BudgetStore::upsertRaw(const Json& map) {
    const Budget b = fromJson(map);
    const qint64 now = m_clock();
    m_db.execute(kUpsert, {b.id, b.name, dbOpt(b.categoryId), b.amountMinor, b.currency, dbName(b.period), b.startDate,
                           dbOpt(b.endDate), b.alertThreshold, qint64(b.isActive ? 1 : 0), now, now});
}

void BudgetStore::deleteRaw(const QString& id) {
    m_db.execute(kDelete, {id});
}

BudgetStore& Ledger::budgets() {
    if (!m_budgets) {
        m_budgets = std::make_shared<BudgetStore>(
            *this, m_db, [this] { return nowMs(); }, changes());
    }
    return *m_budgets;
}

} // namespace tavrin
