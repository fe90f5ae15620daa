/*
 * Turns a NotificationEvent into a JSON object, writing an absent title or key as null.
 */
#include "notification_templates/notification_event.h"

namespace tavrin {

Json NotificationEvent::toJson() const {
    Json j = Json::object();
    j["package"] = toStd(package);
    j["title"] = jsonOrNull(title);
    j["text"] = toStd(text);
    j["posted_at_ms"] = postedAtMs;
    j["key"] = jsonOrNull(key);
    return j;
}

} // namespace tavrin
