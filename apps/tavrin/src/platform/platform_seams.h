#pragma once

#include "notification_templates/notification_event.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// The kinds of a shared item.
namespace SharedKind {
inline const QString text = QStringLiteral("text");
inline const QString image = QStringLiteral("image");
inline const QString route = QStringLiteral("route");
} // namespace SharedKind

// One item shared into the program: a text, an image, or a route to a tab (its name in text).
struct SharedItem {
    QString kind;
    std::optional<QString> text;
    std::optional<QByteArray> bytes;
    std::optional<QString> mimeType;

    bool operator==(const SharedItem&) const = default;
};

// Payment notifications posted by other apps. This desktop has no such source: nothing is drained, nothing
// arrives live, and access reads as off.
class AndroidNotificationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The notifications that arrived while the program was not listening.
    virtual QCoro::Task<QList<NotificationEvent>> drain();
    // Whether the user has granted access to notifications.
    virtual QCoro::Task<bool> isEnabled();
    // Opens the system page where that access is granted.
    static void openSettings();

signals:
    // Each new notification.
    void live(const tavrin::NotificationEvent& event);
};

// Items shared into the running program. Nothing shares into it on this desktop.
class ShareSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The item the program was started with.
    virtual QCoro::Task<std::optional<SharedItem>> initial();

signals:
    // Items shared while the program runs.
    void shared(const tavrin::SharedItem& item);
};

// A home-screen summary sink. None exists on this desktop; main hands the state none.
class HomeWidgetBridge {
public:
    virtual ~HomeWidgetBridge() = default;
    // The balance, this month's expense, this month's income, the month label and the latest-record line.
    virtual QCoro::Task<void> update(QString balance, QString monthExpense, QString monthIncome, QString monthLabel,
                                     QString latest) = 0;
};

} // namespace tavrin
