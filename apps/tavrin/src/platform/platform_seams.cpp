/*
 * Desktop bodies of the platform sources: no notifications are drained, access reads as off, the
 * settings call does nothing, and no item is shared at start.
 */
#include "tavrin/platform/platform_seams.h"

namespace tavrin {

QCoro::Task<QList<NotificationEvent>> AndroidNotificationSource::drain() {
    co_return QList<NotificationEvent>{};
}

QCoro::Task<bool> AndroidNotificationSource::isEnabled() {
    co_return false;
}

void AndroidNotificationSource::openSettings() {}

QCoro::Task<std::optional<SharedItem>> ShareSource::initial() {
    co_return std::nullopt;
}

} // namespace tavrin
