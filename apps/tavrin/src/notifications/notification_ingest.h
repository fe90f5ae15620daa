#pragma once

#include "interpreter/interpret_types.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/draft.h"
#include "notification_templates/extraction.h"
#include "notification_templates/notification_event.h"
#include "notification_templates/template_matcher.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/settings.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>

namespace tavrin {

// Drafts from notifications name their interpreter as this followed by the template id.
inline const QString kNotificationInterpreterPrefix = QStringLiteral("notification:");
// The smart mode commits a draft only from this confidence up.
inline constexpr double kSmartCommitConfidence = 0.85;
// The automation page's tester poses its sample text as a WeChat Pay notification.
inline const QString kTesterPackage = QStringLiteral("com.tencent.mm");
inline const QString kTesterTitle = QStringLiteral("微信支付");

// Keys of a notification draft's metadata: {"notification": {"package", "title", "text", "template"}}.
namespace notification_key {
inline constexpr char notification[] = "notification";
inline constexpr char package[] = "package";
inline constexpr char title[] = "title";
inline constexpr char text[] = "text";
inline constexpr char templateId[] = "template";
} // namespace notification_key

// One notification turned into a create draft input, before it is proposed.
struct NotificationDraft {
    DraftInput input;
    // A category was found for it (never for a transfer).
    bool categoryFound = false;
};

// The create payload of one matched notification: type from the extraction's direction, the account its hint
// names (else the context's default account), the category the rules choose from the merchant and the text
// (none for a transfer), the description (merchant, else title, else package), the posting time written with
// the context's current offset, and the notification itself in the metadata. The input drops the draft as a
// duplicate exactly when the fingerprint came from the notification's key.
NotificationDraft notificationDraft(const NotificationEvent& event, const Extraction& extraction,
                                    const InterpretContext& context);

// Proposes one draft per notification that is not ignored, each in its own database transaction (source
// notification, actor automation), and commits it at once when the automation mode allows it. A ledger failure
// while committing leaves the draft pending; every other failure, and any failure while proposing, propagates.
// Duplicates dropped by their key are not counted. context is built once, only for a non-empty list. The result
// is the number of drafts proposed (committed or not); the caller announces a change when it is above zero.
qint64 ingestNotifications(Ledger& ledger, const TemplateMatcher& matcher, AutomationMode mode,
                           const std::function<InterpretContext()>& context, const QList<NotificationEvent>& events);

// The matcher's reading of a text posed as a WeChat Pay notification (package com.tencent.mm, title 微信支付),
// posted at nowMs and without a key.
Extraction tryTemplate(const TemplateMatcher& matcher, const QString& text, qint64 nowMs);

// The notification side of the application state: drains the source when notifications are wanted and stays
// subscribed to the live stream until cancelled.
class NotificationFeed : public QObject {
    Q_OBJECT
public:
    // Ingests a list of notifications and announces; the application state's ingestNotifications.
    using Ingest = std::function<qint64(const QList<NotificationEvent>&)>;

    NotificationFeed(AndroidNotificationSource& source, Ingest ingest, QObject* parent = nullptr);
    ~NotificationFeed() override;

    // 0 without touching the source when notifications are not wanted. Otherwise ingests what the source
    // drains, then subscribes to its live stream (once), each event being ingested as a list of one. The result
    // is the drained count.
    QCoro::Task<qint64> start(bool wanted);
    bool subscribed() const noexcept { return bool(m_subscription); }
    // Ends the subscription.
    void cancel();

private:
    void onLive(const NotificationEvent& event);

    AndroidNotificationSource& m_source;
    Ingest m_ingest;
    QMetaObject::Connection m_subscription;
};

// The share side of the application state: the one pending shared item.
class ShareInbox : public QObject {
    Q_OBJECT
public:
    ShareInbox(ShareSource& source, std::function<void()> announce, QObject* parent = nullptr);
    ~ShareInbox() override;

    // The item the program was started with becomes pending (with an announcement); then every shared item
    // replaces the pending one, announcing each time. Subscribes once.
    QCoro::Task<void> start();
    // The pending item, cleared; nothing is announced.
    std::optional<SharedItem> take();
    const std::optional<SharedItem>& pending() const noexcept { return m_pending; }

private:
    void receive(const SharedItem& item);

    ShareSource& m_source;
    std::function<void()> m_announce;
    std::optional<SharedItem> m_pending;
    QMetaObject::Connection m_subscription;
};

} // namespace tavrin
