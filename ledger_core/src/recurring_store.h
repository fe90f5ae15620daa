#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/draft.h"
#include "ledger_core/models/enums.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tavrin {

class ChangeLog;
class Ledger;
class LedgerDatabase;

// Field names, messages, keys and the entity word of the recurring store, shared with its callers and tests.
namespace RecurringText {
inline const QString entity = QStringLiteral("recurring"); // "recurring not found: <id>"
inline const QString fieldFirstDue = QStringLiteral("first_due");
inline const QString fieldTemplate = QStringLiteral("template");
inline const QString dayPattern = QStringLiteral("yyyy-MM-dd"); // the message for a first due date of another form
inline const QString templateNeeds = QStringLiteral("needs type, amount_minor, currency");
// The interpreter named on drafts proposed from the rules.
inline const QString interpreter = QStringLiteral("recurring");
// Event fingerprints of generated drafts: the prefix, the rule id, ":" and the due day.
inline const QString fingerprintPrefix = QStringLiteral("recurring:");
inline const QString fingerprintSeparator = QStringLiteral(":");
// The local time of day at which a generated occurrence happens.
inline const QString occurrenceTime = QStringLiteral("T09:00:00");
} // namespace RecurringText

// The pattern a first due date must match (a real calendar day is not required).
inline const QString kFirstDuePattern = QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$");
// At most this many occurrences of one rule are caught up in one run; older ones are dropped.
inline constexpr int kMaxOccurrencesPerRun = 3;
// The confidence of generated drafts.
inline constexpr double kRecurringConfidence = 0.9;
// How many days ahead upcoming() looks, both ends included.
inline constexpr int kUpcomingDays = 7;

// The day one occurrence after `date`: daily plus `interval` days, weekly plus 7 x `interval` days, monthly and
// yearly `interval` months or years on, the day of the month cut to the target month's length (so 2024-01-31
// steps to 2024-02-29 and then to 2024-03-29). The date is read as readDayText reads it: FormatError "invalid
// date: <text>" when it is not three "-"-separated whole numbers; ArgumentError "date out of range: <text>" when
// it or its successor lies outside the years 1 to 9999.
QString advanceDate(const QString& date, Frequency frequency, qint64 interval);

// One recurring bill: a create payload (without occurred_at) that falls due again and again.
struct Recurring {
    QString id;
    QString name;
    Json template_ = Json::object(); // the payload template, a JSON map
    Frequency frequency = Frequency::monthly;
    qint64 interval = 1;
    QString nextDue; // yyyy-MM-dd
    qint64 reminderDaysBefore = 0;
    bool autoCreate = true;
    bool isActive = true;
    std::optional<QString> lastGenerated;

    // template must hold a JSON map; frequency is looked up by its name (ArgumentError for another); interval and
    // reminder_days_before must be integers; each flag is true exactly when its column holds 1.
    static Recurring fromRow(const DbRow& row);
    // id, name, template (the map), frequency, interval, next_due, reminder_days_before, auto_create, is_active
    // (booleans), last_generated, in this order: the change-log payload and the backup element.
    Json toJson() const;
    // Reads a rule map from elsewhere (a backup, a remote change): template an empty map, interval 1 and
    // reminder_days_before 0 when absent or null; each flag false only for the JSON false. TypeError for a value of
    // the wrong kind, ArgumentError for an unknown frequency, so that no rule is stored that could not be read back.
    static Recurring fromJson(const Json& json);

    bool operator==(const Recurring&) const = default;
};

// What RecurringStore::create takes.
struct NewRecurring {
    QString firstDue; // yyyy-MM-dd
    Frequency frequency = Frequency::monthly;
    QString name;
    Json template_ = Json::object(); // needs type, an integer amount_minor and currency
};

// The recurring bills: their rules, the bills coming up, and the drafts of the occurrences that have fallen due.
// Rules are change-logged for sync but not audited. Use it from the ledger's thread only.
class RecurringStore {
public:
    // clock: UTC milliseconds since the epoch (the ledger's).
    RecurringStore(Ledger& ledger, LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes);

    // By next due date, then name.
    QList<Recurring> list(bool activeOnly = true);
    // NotFoundException "recurring not found: <id>".
    Recurring get(const QString& id);

    // Checks the name (trimmed, not empty), the first due date (the yyyy-MM-dd pattern) and the template, then
    // writes an active, auto-creating rule of interval 1 (the template without occurred_at) and its change record
    // in one transaction scope. Returns the rule read back.
    Recurring create(const NewRecurring& rule);
    // NotFoundException when missing; the row and its change record in one transaction scope.
    void setActive(const QString& id, bool active);
    // Drafts already generated from the rule stay. NotFoundException when missing.
    void delete_(const QString& id);

    // The active rules due from `date` to `date` plus seven days, both included, in list order. FormatError or
    // ArgumentError for a date that does not read.
    QList<Recurring> upcoming(const QString& date);

    // Proposes, in one transaction, a pending draft for each occurrence due by `today` (yyyy-MM-dd) of every
    // active, auto-creating rule: at most three a rule (older ones are skipped), dated 09:00 at the UTC offset
    // `offsetMinutes`, one draft group a rule, occurrences already drafted or recorded dropped as duplicates. Each
    // rule with something due then moves its next due date past `today`, even when every occurrence was dropped.
    // A rule whose interval is below 1, whose next due date does not read, or whose next occurrence would fall
    // outside the calendar is skipped: stepping it could never pass `today`. Returns the drafts stored, in rule
    // order. ArgumentError when `today` is not a yyyy-MM-dd day; any other failure rolls back the whole run.
    QList<Draft> generateDue(const QString& today, int offsetMinutes);

    // The remote apply's writes; no change records. upsertRaw reads the map as Recurring::fromJson does and
    // replaces the row, with now as its creation and update time.
    void upsertRaw(const Json& map);
    void deleteRaw(const QString& id);

private:
    Ledger& m_ledger;
    LedgerDatabase& m_db;
    std::function<qint64()> m_clock;
    ChangeLog& m_changes;
};

} // namespace tavrin
