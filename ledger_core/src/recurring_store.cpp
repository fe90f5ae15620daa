/*
 * Stores recurring bill rules in the recurring table, converts them between database rows and
 * JSON, and turns their fallen-due occurrences into pending drafts. generateDue checks `today`,
 * then for each active, auto-creating rule catchupOf walks stepDay from next_due to collect the
 * due days. firstDayAfter then finds the next due date past today, occurrenceInput builds one
 * draft input per day, and Ledger::propose stores them before kMoveOn moves the rule on. create,
 * setActive, delete_ and generateDue write a change record in the same transaction as the row,
 * reading the rule back for its payload; upsertRaw and deleteRaw write the row alone.
 * Ledger::recurring builds the store on first use.
 */
#include "ledger_core/recurring_store.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/change_log.h"
#include "ledger_core/day_text.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// rowid is the last sort key, so rules with the same due date and name still come out in a fixed
// order.
const QString kList = u"SELECT * FROM recurring ORDER BY next_due, name, rowid"_s;
const QString kListActive = u"SELECT * FROM recurring WHERE is_active = 1 ORDER BY next_due, name, rowid"_s;
const QString kSelectById = u"SELECT * FROM recurring WHERE id = ?"_s;
// is_active is fixed to 1 in the statement; create supplies interval 1, reminder_days_before 0 and
// auto_create 1 itself.
const QString kInsert =
    u"INSERT INTO recurring(id,name,template,frequency,interval,next_due,reminder_days_before,auto_create,is_active,"
    "created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,1,?,?)"_s;
// INSERT OR REPLACE rewrites the whole row, so an existing rule's created_at is replaced by the
// time passed in.
const QString kUpsert =
    u"INSERT OR REPLACE INTO recurring(id,name,template,frequency,interval,next_due,reminder_days_before,auto_create,"
    "is_active,last_generated,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kSetActive = u"UPDATE recurring SET is_active = ?, updated_at = ? WHERE id = ?"_s;
const QString kDelete = u"DELETE FROM recurring WHERE id = ?"_s;
// last_generated receives the `today` text of the run that moved the rule on.
const QString kMoveOn = u"UPDATE recurring SET next_due = ?, last_generated = ?, updated_at = ? WHERE id = ?"_s;

const QString kRecurringWhat = u"recurring rule"_s;
// What generateDue says of a `today` that is not a day text.
const QString kTodayNotADay = u"today is not a yyyy-MM-dd day: "_s;

constexpr const char* kTypeKey = "type";
constexpr const char* kAmountMinorKey = "amount_minor";
constexpr const char* kCurrencyKey = "currency";
constexpr const char* kOccurredAtKey = "occurred_at";
constexpr const char* kDescriptionKey = "description";

// More days than this leave the years a day text can hold.
constexpr qint64 kMaxDaySpan = 4'000'000;

TAVRIN_PATTERN(firstDuePattern, kFirstDuePattern)

bool hasNonNull(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

bool templateUsable(const Json& templ) {
    // type and currency need only be present and non-null, of any JSON kind; amount_minor must be
    // a JSON integer, so 12.5 or "1250" fails.
    if (!templ.is_object() || !hasNonNull(templ, kTypeKey) || !hasNonNull(templ, kCurrencyKey)) {
        return false;
    }
    const auto amount = templ.find(kAmountMinorKey);
    return amount != templ.end() && amount->is_number_integer();
}

// Counts are bounded before QDate::addDays sees them; 4,000,000 days is about 10,950 years, more
// than the years 1 to 9999 span.
std::optional<QDate> addDaysInRange(const QDate& day, qint64 days) {
    if (days > kMaxDaySpan || days < -kMaxDaySpan) {
        return std::nullopt;
    }
    const QDate next = day.addDays(days);
    return dayInRange(next) ? std::optional<QDate>(next) : std::nullopt;
}

// The day one occurrence after `day`; none when it leaves the years a day text can hold.
std::optional<QDate> stepDay(const QDate& day, Frequency frequency, qint64 interval) {
    // Monthly steps use the interval as the month count, yearly ones multiply it by 12; checkedMul
    // yields none on overflow, which ends the step.
    std::optional<qint64> count = interval;
    switch (frequency) {
    case Frequency::daily:
        return addDaysInRange(day, interval);
    case Frequency::weekly:
        count = checkedMul(interval, 7);
        return count ? addDaysInRange(day, *count) : std::nullopt;
    case Frequency::monthly:
        break;
    case Frequency::yearly:
        count = checkedMul(interval, 12);
        break;
    }
    if (!count) {
        return std::nullopt;
    }
    // The current day of the month is passed as the wanted day, so 2024-01-31 goes to 2024-02-29
    // and then 2024-03-29.
    const std::optional<QDate> next = addMonthsCut(day, *count, day.day());
    return next && dayInRange(*next) ? next : std::nullopt;
}

// The first day after `today` that stepping from `day` (itself on or before today) reaches.
std::optional<QDate> firstDayAfter(QDate day, const QDate& today, Frequency frequency, qint64 interval) {
    if (frequency == Frequency::daily || frequency == Frequency::weekly) {
        // Even steps: jump straight past today.
        const std::optional<qint64> stepDays = frequency == Frequency::daily ? interval : checkedMul(interval, 7);
        // A start already after today is itself the answer; an overflowing week step gives none.
        if (!stepDays || day > today) {
            return stepDays ? std::optional<QDate>(day) : std::nullopt;
        }
        // Daily interval 3 from 2024-01-01 with today 2024-01-10: 9 / 3 + 1 = 4 steps, a 12-day
        // jump to 2024-01-13, the first of 01-04, 01-07, 01-10, 01-13 past today.
        const std::optional<qint64> jump = checkedMul(day.daysTo(today) / *stepDays + 1, *stepDays);
        return jump ? addDaysInRange(day, *jump) : std::nullopt;
    }
    // Month steps depend on the day reached before (a cut day of the month stays cut), so they are walked.
    while (day <= today) {
        const std::optional<QDate> next = stepDay(day, frequency, interval);
        if (!next) {
            return std::nullopt;
        }
        day = *next;
    }
    return day;
}

// What one run takes of a rule: the due days it drafts and the next due date after them.
struct Catchup {
    QStringList days;
    QString nextDue;
};

// None for a rule that cannot be stepped (interval below 1, a next due date that does not read, a step beyond the
// calendar): stepping it would never pass today. No days when nothing is due.
std::optional<Catchup> catchupOf(const Recurring& rule, const QString& today, const QDate& todayDay) {
    // An interval of 0 or less would never move the date forward, so the rule is not stepped at
    // all.
    if (rule.interval < 1) {
        return std::nullopt;
    }
    QDate day;
    try {
        // Both exceptions readDayText throws mean the stored date does not read, and the rule is
        // skipped.
        day = readDayText(rule.nextDue);
    } catch (const FormatError&) {
        return std::nullopt;
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
    Catchup catchup;
    // The stored date is compared as text, as it stands; every later one is a canonical day text, whose text order
    // is the order of its days.
    QString text = rule.nextDue;
    // Monthly from 2024-01-15 with today 2024-06-20: 01-15, 02-15 and 03-15 are taken, the cap
    // stops at 04-15, and firstDayAfter walks on to 2024-07-15, dropping April to June.
    while (text <= today && catchup.days.size() < kMaxOccurrencesPerRun) {
        catchup.days.append(text);
        const std::optional<QDate> next = stepDay(day, rule.frequency, rule.interval);
        if (!next) {
            return std::nullopt;
        }
        day = *next;
        text = isoDate(day);
    }
    // Nothing due leaves nextDue empty; generateDue skips such a catchup without touching the
    // rule.
    if (catchup.days.isEmpty()) {
        return catchup;
    }
    // Older occurrences than the ones taken are dropped.
    const std::optional<QDate> after = firstDayAfter(day, todayDay, rule.frequency, rule.interval);
    if (!after) {
        return std::nullopt;
    }
    catchup.nextDue = isoDate(*after);
    return catchup;
}

DraftInput occurrenceInput(const Recurring& rule, const QString& day, int offsetMinutes) {
    Json payload = rule.template_;
    // Any occurred_at in the template is overwritten with the due day at 09:00 and the given
    // offset.
    payload[kOccurredAtKey] = toStd(day + RecurringText::occurrenceTime + OccurredAt::formatOffset(offsetMinutes));
    if (!hasNonNull(payload, kDescriptionKey)) {
        payload[kDescriptionKey] = toStd(rule.name);
    }
    DraftInput input;
    input.kind = DraftKind::create;
    input.payload = std::move(payload);
    input.confidence = kRecurringConfidence;
    // The fingerprint is "recurring:<rule id>:<day>"; with dropIfDuplicate, running again for an
    // already drafted day proposes nothing new for it.
    input.eventFingerprint = RecurringText::fingerprintPrefix + rule.id + RecurringText::fingerprintSeparator + day;
    input.dropIfDuplicate = true;
    return input;
}

// Absent or null reads as the fallback.
qint64 intOr(const Json& json, const char* key, qint64 fallback) {
    return hasNonNull(json, key) ? jsonInt(json, key) : fallback;
}

// Only the JSON false is false.
bool unlessFalse(const Json& json, const char* key) {
    const auto it = json.find(key);
    // A missing key, null, or any non-boolean value such as 0 reads as true.
    return !(it != json.end() && it->is_boolean() && !it->get<bool>());
}

} // namespace

QString advanceDate(const QString& date, Frequency frequency, qint64 interval) {
    const std::optional<QDate> next = stepDay(readDayText(date), frequency, interval);
    if (!next) {
        // Any step that stepDay cannot take, including an interval product that overflows, becomes
        // this ArgumentError.
        throw ArgumentError(kDayOutOfRange + date);
    }
    return isoDate(*next);
}

Recurring Recurring::fromRow(const DbRow& row) {
    Recurring r;
    r.id = rowText(row, u"id"_s);
    r.name = rowText(row, u"name"_s);
    r.template_ = rowJsonMap(row, u"template"_s);
    r.frequency = enumFromDb<Frequency>(rowText(row, u"frequency"_s));
    r.interval = rowInt(row, u"interval"_s);
    r.nextDue = rowText(row, u"next_due"_s);
    r.reminderDaysBefore = rowInt(row, u"reminder_days_before"_s);
    r.autoCreate = rowBool(row, u"auto_create"_s);
    r.isActive = rowBool(row, u"is_active"_s);
    r.lastGenerated = rowOptText(row, u"last_generated"_s);
    return r;
}

Json Recurring::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["template"] = template_;
    j["frequency"] = toStd(dbName(frequency));
    j["interval"] = interval;
    j["next_due"] = toStd(nextDue);
    j["reminder_days_before"] = reminderDaysBefore;
    j["auto_create"] = autoCreate;
    j["is_active"] = isActive;
    j["last_generated"] = jsonOrNull(lastGenerated);
    return j;
}

Recurring Recurring::fromJson(const Json& json) {
    requireJsonObject(json, kRecurringWhat);
    Recurring r;
    r.id = jsonText(json, "id");
    r.name = jsonText(json, "name");
    // A missing or null template becomes an empty map; any other non-map value goes to jsonMap.
    r.template_ = hasNonNull(json, "template") ? jsonMap(json, "template") : Json::object();
    r.frequency = jsonEnum<Frequency>(json, "frequency");
    r.interval = intOr(json, "interval", 1);
    r.nextDue = jsonText(json, "next_due");
    r.reminderDaysBefore = intOr(json, "reminder_days_before", 0);
    r.autoCreate = unlessFalse(json, "auto_create");
    r.isActive = unlessFalse(json, "is_active");
    r.lastGenerated = jsonOptText(json, "last_generated");
    return r;
}

RecurringStore::RecurringStore(Ledger& ledger, LedgerDatabase& db, std::function<qint64()> clock, ChangeLog& changes)
    : m_ledger(ledger), m_db(db), m_clock(std::move(clock)), m_changes(changes) {}

QList<Recurring> RecurringStore::list(bool activeOnly) {
    QList<Recurring> rules;
    for (const DbRow& row : m_db.select(activeOnly ? kListActive : kList)) {
        rules.append(Recurring::fromRow(row));
    }
    return rules;
}

Recurring RecurringStore::get(const QString& id) {
    const QList<DbRow> rows = m_db.select(kSelectById, {id});
    if (rows.isEmpty()) {
        throw NotFoundException(RecurringText::entity, id);
    }
    return Recurring::fromRow(rows.first());
}

Recurring RecurringStore::create(const NewRecurring& rule) {
    const QString name = trimmed(rule.name);
    if (name.isEmpty()) {
        throw ValidationException(LedgerText::fieldName, LedgerText::required);
    }
    // Only the pattern is checked here, not that the day exists in the calendar.
    if (!firstDuePattern().match(rule.firstDue).hasMatch()) {
        throw ValidationException(RecurringText::fieldFirstDue, RecurringText::dayPattern);
    }
    if (!templateUsable(rule.template_)) {
        throw ValidationException(RecurringText::fieldTemplate, RecurringText::templateNeeds);
    }
    Json templ = rule.template_;
    // Each occurrence sets its own occurred_at, so the template must not carry one.
    templ.erase(kOccurredAtKey);
    return m_db.transaction([&] {
        const QString id = Ulid::next();
        const qint64 now = m_clock();
        m_db.execute(kInsert, {id, name, dumpJson(templ), dbName(rule.frequency), qint64(1), rule.firstDue, qint64(0),
                               qint64(1), now, now});
        // Reading the row back makes the returned rule and the change payload hold what the
        // database stored.
        Recurring saved = get(id);
        m_changes.record(ChangeEntity::recurring, id, saved.toJson());
        return saved;
    });
}

void RecurringStore::setActive(const QString& id, bool active) {
    get(id);
    m_db.transaction([&] {
        m_db.execute(kSetActive, {qint64(active ? 1 : 0), m_clock(), id});
        m_changes.record(ChangeEntity::recurring, id, get(id).toJson());
    });
}

void RecurringStore::delete_(const QString& id) {
    get(id);
    m_db.transaction([&] {
        m_db.execute(kDelete, {id});
        // A deletion is recorded without a payload, marked deleted.
        m_changes.record(ChangeEntity::recurring, id, std::nullopt, {.deleted = true});
    });
}

QList<Recurring> RecurringStore::upcoming(const QString& date) {
    // Only the window's end is computed; a nextDue is kept when its text lies between `date` and
    // that end, so eight days are covered.
    const QString last = isoDate(readDayText(date).addDays(kUpcomingDays));
    QList<Recurring> due;
    for (Recurring& rule : list(true)) {
        if (rule.nextDue >= date && rule.nextDue <= last) {
            due.append(std::move(rule));
        }
    }
    return due;
}

QList<Draft> RecurringStore::generateDue(const QString& today, int offsetMinutes) {
    // Text comparisons against today hold only for a canonical day text.
    std::optional<QDate> todayDay;
    if (firstDuePattern().match(today).hasMatch()) {
        try {
            todayDay = readDayText(today);
        } catch (const Error&) {
        }
    }
    // Requiring the day to write back to exactly the given text makes text comparisons against
    // `today` follow day order.
    if (!todayDay || isoDate(*todayDay) != today) {
        throw ArgumentError(kTodayNotADay + today);
    }
    return m_db.transaction([&] {
        QList<Draft> stored;
        for (const Recurring& rule : list(true)) {
            if (!rule.autoCreate) {
                continue;
            }
            const std::optional<Catchup> catchup = catchupOf(rule, today, *todayDay);
            // Rules that cannot be stepped or have nothing due are left untouched, with no change
            // record.
            if (!catchup || catchup->days.isEmpty()) {
                continue;
            }
            QList<DraftInput> inputs;
            for (const QString& day : catchup->days) {
                inputs.append(occurrenceInput(rule, day, offsetMinutes));
            }
            // One propose call per rule, so each rule's occurrences form one draft group.
            stored.append(m_ledger.propose(inputs, Source::recurring, Actor::automation, RecurringText::interpreter,
                                           std::nullopt));
            // The rule moves on whether or not propose kept any drafts, so dropped duplicates are
            // not offered again.
            m_db.execute(kMoveOn, {catchup->nextDue, today, m_clock(), rule.id});
            m_changes.record(ChangeEntity::recurring, rule.id, get(rule.id).toJson());
        }
        return stored;
    });
}

void RecurringStore::upsertRaw(const Json& map) {
    const Recurring r = Recurring::fromJson(map);
    const qint64 now = m_clock();
    // No transaction and no change record here; the caller's scope covers both.
    m_db.execute(kUpsert,
                 {r.id, r.name, dumpJson(r.template_), dbName(r.frequency), r.interval, r.nextDue, r.reminderDaysBefore,
                  qint64(r.autoCreate ? 1 : 0), qint64(r.isActive ? 1 : 0), dbOpt(r.lastGenerated), now, now});
}

void RecurringStore::deleteRaw(const QString& id) {
    m_db.execute(kDelete, {id});
}

RecurringStore& Ledger::recurring() {
    if (!m_recurring) {
        // The store is shared and kept; its clock reads this ledger's nowMs at each call.
        m_recurring = std::make_shared<RecurringStore>(
            *this, m_db, [this] { return nowMs(); }, changes());
    }
    return *m_recurring;
}

} // namespace tavrin
