#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace tavrin {

class ChangeLog;
class Ledger;
class LedgerDatabase;

// The currency and alert threshold of every budget made here.
inline const QString kBudgetCurrency = QStringLiteral("CNY");
inline constexpr double kDefaultAlertThreshold = 0.8;

// Field names, messages and the entity word of the budget store's failures.
namespace BudgetText {
inline const QString entity = QStringLiteral("budget"); // "budget not found: <id>"
inline const QString fieldAmountMinor = QStringLiteral("amount_minor");
inline const QString mustBePositive = QStringLiteral("must be > 0");
} // namespace BudgetText

// One row of `budgets` (creation and update times are not carried). No category means all spending.
struct Budget {
    QString id;
    QString name;
    std::optional<QString> categoryId;
    qint64 amountMinor = 0;
    QString currency;
    BudgetPeriod period = BudgetPeriod::monthly;
    QString startDate;              // yyyy-MM-dd
    std::optional<QString> endDate; // carried along, never consulted
    double alertThreshold = kDefaultAlertThreshold;
    bool isActive = true;

    // amount_minor and is_active must be integers, alert_threshold any number; period is looked up by its name
    // (ArgumentError for another).
    static Budget fromRow(const DbRow& row);

    bool operator==(const Budget&) const = default;
};

// A budget's period that contains a day, and what was spent in it.
struct BudgetStatus {
    Budget budget;
    QString from;          // the period's first day, yyyy-MM-dd
    QString to;            // its last day, inclusive
    qint64 spentMinor = 0; // negative when refunds outweigh expenses

    // Spent divided by the amount (0 for an amount of 0) reaches the alert threshold.
    bool overAlert() const noexcept;

    bool operator==(const BudgetStatus&) const = default;
};

// One active budget on a day: its status, or, when its period cannot be worked out (a start date that does not read,
// from a restored file), the text form of why not.
struct BudgetStatusEntry {
    Budget budget;
    std::optional<BudgetStatus> status;
    QString failure; // set exactly when status is not

    bool operator==(const BudgetStatusEntry&) const = default;
};

// What BudgetStore::create takes.
struct NewBudget {
    qint64 amountMinor = 0;
    std::optional<QString> categoryId = std::nullopt;
    QString name;
    BudgetPeriod period = BudgetPeriod::monthly;
    QString startDate; // yyyy-MM-dd, stored as given
};

// The spending limits: their rows, their periods and what was spent in them. Budgets are change-logged for sync
// but not audited. Use it from the ledger's thread only.
class BudgetStore {
public:
    // clock: UTC milliseconds since the epoch (the ledger's).
    BudgetStore(Ledger& ledger, LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes);

    // Oldest first.
    QList<Budget> list(bool activeOnly = true);
    // NotFoundException "budget not found: <id>".
    Budget get(const QString& id);

    // Checks the name (trimmed, not empty), the amount (at least 1) and the category (must exist), then writes the
    // budget in CNY with the default alert threshold and its change record in one transaction scope. The start date
    // is stored as given. Returns the budget read back.
    Budget create(const NewBudget& budget);
    // Deletes the budget and records the deletion, in one transaction scope. NotFoundException when missing.
    void delete_(const QString& id);

    // The status of every active budget on `date` (yyyy-MM-dd), oldest budget first. The spending of all budgets
    // that share a period is read with one query. A start date or day that does not read fails the whole call
    // (FormatError or ArgumentError).
    QList<BudgetStatus> statuses(const QString& date);
    // As statuses(), but a budget whose period does not read gives an entry with its failure instead of failing
    // the others. A day that does not read still fails the whole call.
    QList<BudgetStatusEntry> statusEntries(const QString& date);

    // The first and last day of the budget's period around `date`. Monthly, quarterly and yearly periods step from
    // the start date, keeping its day of the month cut to shorter months; a day before the start date falls into
    // the first period. Weekly periods are seven days from the start date; up to six days before the start fall
    // into the first week, earlier days into the week that holds them.
    static std::pair<QString, QString> periodRange(const Budget& budget, const QString& date);

    // id, name, category_id, amount_minor, currency, period, start_date, end_date, alert_threshold (real),
    // is_active (boolean), in this order: the change-log payload and the backup element.
    static Json toJson(const Budget& budget);
    // Reads a budget map from elsewhere (a backup, a remote change): alert_threshold 0.8 when absent or null,
    // is_active false only for the JSON false. TypeError for a value of the wrong kind, ArgumentError for an
    // unknown period, so that no budget is stored that could not be read back.
    static Budget fromJson(const Json& json);

    // The remote apply's writes; no change records. upsertRaw reads the map as fromJson does and replaces the
    // row, with now as its creation and update time; a category that does not exist fails on the foreign key.
    void upsertRaw(const Json& map);
    void deleteRaw(const QString& id);

private:
    Ledger& m_ledger;
    LedgerDatabase& m_db;
    std::function<qint64()> m_clock;
    ChangeLog& m_changes;
};

} // namespace tavrin
