/*
 * Turns matched notifications into create drafts, proposes them to the ledger, and commits them
 * automatically when the automation mode permits. ingestNotifications runs each event through
 * matcher.extract, notificationDraft, ledger.propose and commitAllowed, and commits the draft if
 * allowed. NotificationFeed drains the Android source once, then forwards each live event to its
 * Ingest callable. ShareInbox keeps a single pending shared item and calls announce on each
 * arrival. Both classes hold a QPointer across co_await, because the object may be destroyed while
 * the source is still answering.
 */
#include "tavrin/notifications/notification_ingest.h"

#include "interpreter/rule/rule_interpreter.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"

#include <QPointer>
#include <QtDebug>

#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Any direction other than income or transfer, including one the matcher leaves unknown, is booked
// as an expense.
QString payloadType(const Extraction& extraction) {
    if (extraction.direction == kDirectionIncome) {
        return kTypeIncome;
    }
    if (extraction.direction == kDirectionTransfer) {
        return kTypeTransfer;
    }
    return kTypeExpense;
}

// A draft is complete only when the ledger reports no missing fields and no possible duplicate.
// Confirm never commits, silent needs only completeness, and smart also needs confidence at or
// above 0.85, a category and an account hint. For example, confidence 0.9 with a category but no
// account hint stays pending in smart mode.
bool commitAllowed(AutomationMode mode, const Draft& draft, const Extraction& extraction, bool categoryFound) {
    const bool complete = draft.missingFields.isEmpty() && !draft.possibleDuplicateOf;
    switch (mode) {
    case AutomationMode::confirm:
        return false;
    case AutomationMode::smart:
        return complete && extraction.confidence >= kSmartCommitConfidence && categoryFound &&
               extraction.accountHint.has_value();
    case AutomationMode::silent:
        return complete;
    }
    // Reached only for a mode value outside the enum, which then does not commit.
    return false;
}

} // namespace

NotificationDraft notificationDraft(const NotificationEvent& event, const Extraction& extraction,
                                    const InterpretContext& context) {
    // The hint overrides the default account only when it names at least one account. When several
    // accounts match, the first one is used.
    std::optional<QString> accountId = context.defaultAccountId;
    if (extraction.accountHint) {
        const QList<AccountRef> named = RuleInterpreter::accountsIn(*extraction.accountHint, context);
        if (!named.isEmpty()) {
            accountId = named.first().id;
        }
    }

    const QString type = payloadType(extraction);
    std::optional<QString> categoryId;
    if (type != kTypeTransfer) {
        // The category rules see the merchant (empty if none) and the notification text joined by
        // a space. Income uses income categories, and every other type uses expense categories.
        const QString text = extraction.merchant.value_or(QString()) + u" "_s + event.text;
        if (const auto choice =
                RuleInterpreter::categoryOf(text, context, type == kTypeIncome ? kTypeIncome : kTypeExpense)) {
            categoryId = choice->categoryId;
        }
    }

    const QString description = extraction.merchant ? *extraction.merchant : event.title ? *event.title : event.package;
    // The posting time is written with the context's current offset, not the offset in force when
    // the notification was posted.
    const OccurredAt occurredAt = OccurredAt::fromMillis(event.postedAtMs, context.tzOffsetMinutes);

    Json payload = Json::object();
    payload[payload_key::type] = toStd(type);
    payload[payload_key::amountMinor] = extraction.amountMinor;
    // The currency is always the default currency, whatever the notification said.
    payload[payload_key::currency] = toStd(kDefaultCurrency);
    payload[payload_key::accountId] = jsonOrNull(accountId);
    // A transfer payload omits the categoryId key entirely rather than setting it to null.
    if (type != kTypeTransfer) {
        payload[payload_key::categoryId] = jsonOrNull(categoryId);
    }
    payload[payload_key::merchant] = jsonOrNull(extraction.merchant);
    payload[payload_key::description] = toStd(description);
    payload[payload_key::occurredAt] = toStd(occurredAt.toIso8601String());
    Json notification = Json::object();
    notification[notification_key::package] = toStd(event.package);
    notification[notification_key::title] = jsonOrNull(event.title);
    notification[notification_key::text] = toStd(event.text);
    notification[notification_key::templateId] = toStd(extraction.template_);
    Json metadata = Json::object();
    metadata[notification_key::notification] = std::move(notification);
    payload[payload_key::metadata] = std::move(metadata);

    NotificationDraft draft;
    draft.input.kind = DraftKind::create;
    draft.input.payload = std::move(payload);
    draft.input.confidence = extraction.confidence;
    draft.input.eventFingerprint = extraction.fingerprint;
    // Only a fingerprint derived from the notification's key lets the ledger drop the draft as a
    // duplicate.
    draft.input.dropIfDuplicate = extraction.fingerprintFromKey;
    draft.categoryFound = categoryId.has_value();
    return draft;
}

qint64 ingestNotifications(Ledger& ledger, const TemplateMatcher& matcher, AutomationMode mode,
                           const std::function<InterpretContext()>& context, const QList<NotificationEvent>& events) {
    if (events.isEmpty()) {
        return 0;
    }
    // The context is built once per batch, and only after the empty check, so an empty list never
    // pays for it.
    const InterpretContext ctx = context();
    qint64 count = 0;
    for (const NotificationEvent& event : events) {
        const Extraction extraction = matcher.extract(event);
        if (extraction.ignored) {
            continue;
        }
        const NotificationDraft draft = notificationDraft(event, extraction, ctx);
        // Each notification is proposed on its own with a single input. The interpreter name is
        // the prefix plus the template id, for example "notification:" followed by that id.
        const QList<Draft> proposed = ledger.propose({draft.input}, Source::notification, Actor::automation,
                                                     kNotificationInterpreterPrefix + extraction.template_);
        // An empty result means the ledger dropped the input as a known duplicate. The event is
        // then neither committed nor counted.
        if (proposed.isEmpty()) {
            continue; // dropped: the notification is already known by its key
        }
        // The decision reads missing fields and duplicates from the proposed draft as the ledger
        // filled them in. categoryFound comes from the draft built before proposing.
        if (commitAllowed(mode, proposed.first(), extraction, draft.categoryFound)) {
            // Only LedgerException is caught here. Any other exception from commit leaves this
            // loop and propagates to the caller.
            try {
                ledger.commit(proposed.first().id);
            } catch (const LedgerException&) {
                // The draft stays in the inbox for the user to fix.
            }
        }
        // Counts proposed drafts whether they were committed or left pending.
        ++count;
    }
    return count;
}

// The synthetic event carries the tester package and title, the current time and no key.
Extraction tryTemplate(const TemplateMatcher& matcher, const QString& text, qint64 nowMs) {
    NotificationEvent event;
    event.package = kTesterPackage;
    event.title = kTesterTitle;
    event.text = text;
    event.postedAtMs = nowMs;
    return matcher.extract(event);
}

NotificationFeed::NotificationFeed(AndroidNotificationSource& source, Ingest ingest, QObject* parent)
    : QObject(parent), m_source(source), m_ingest(std::move(ingest)) {}

NotificationFeed::~NotificationFeed() {
    // Disconnecting in the destructor stops the source from delivering live events to a destroyed
    // feed.
    cancel();
}

QCoro::Task<qint64> NotificationFeed::start(bool wanted) {
    if (!wanted) {
        co_return 0;
    }
    // After the drain resumes, the feed may already be destroyed. The check stops the coroutine
    // before it touches members.
    const QPointer<NotificationFeed> self(this);
    const QList<NotificationEvent> drained = co_await m_source.drain();
    if (!self) {
        co_return 0;
    }
    // If ingesting the drained list throws, the exception leaves start before the subscription is
    // made.
    const qint64 count = m_ingest(drained);
    // Repeated calls to start leave a single live connection in place.
    if (!m_subscription) {
        m_subscription = connect(&m_source, &AndroidNotificationSource::live, this, &NotificationFeed::onLive);
    }
    co_return count;
}

void NotificationFeed::cancel() {
    if (m_subscription) {
        disconnect(m_subscription);
        // Resetting the handle makes subscribed() false and lets cancel run again harmlessly.
        m_subscription = {};
    }
}

void NotificationFeed::onLive(const NotificationEvent& event) {
    // Nobody waits for a live event: a failure is logged here and the next notification is read as usual.
    try {
        // Exceptions that derive from neither Error nor std::exception are not caught here.
        m_ingest({event});
    } catch (const Error& error) {
        qWarning() << "a notification could not be booked:" << error.toString();
    } catch (const std::exception& error) {
        qWarning() << "a notification could not be booked:" << error.what();
    }
}

ShareInbox::ShareInbox(ShareSource& source, std::function<void()> announce, QObject* parent)
    : QObject(parent), m_source(source), m_announce(std::move(announce)) {}

ShareInbox::~ShareInbox() {
    if (m_subscription) {
        disconnect(m_subscription);
    }
}

QCoro::Task<void> ShareInbox::start() {
    const QPointer<ShareInbox> self(this);
    // The item the program was started with, if any, arrives asynchronously. The QPointer guards
    // the code that runs after it.
    const std::optional<SharedItem> initial = co_await m_source.initial();
    if (!self) {
        co_return;
    }
    // The initial item goes through receive, so it is announced just like a later share.
    if (initial) {
        receive(*initial);
    }
    if (!m_subscription) {
        // Connected only once. A shared item replaces any still-pending one, so only the latest
        // survives until take().
        m_subscription = connect(&m_source, &ShareSource::shared, this, &ShareInbox::receive);
    }
}

std::optional<SharedItem> ShareInbox::take() {
    // Returns the current item and leaves nullopt behind in one step.
    return std::exchange(m_pending, std::nullopt);
}

void ShareInbox::receive(const SharedItem& item) {
    m_pending = item;
    // An empty announce callable is allowed: the item is still stored, only the announcement is
    // skipped.
    if (m_announce) {
        m_announce();
    }
}

} // namespace tavrin
