#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tavrin {

// The conversation events a persona words a reply for, in this order. Their names are the keys of a pack's
// templates and the event names sent to the model.
enum class PersonaEvent {
    greeting,
    draftsProposed,
    recorded,
    dismissed,
    queryAnswered,
    notUnderstood,
    modelUnavailable,
    missingFields,
};

// Every event in list order.
const QList<PersonaEvent>& personaEvents();
// The value name: "greeting", "draftsProposed", ...
QString personaEventName(PersonaEvent event);
// The event of a value name; none for any other text.
std::optional<PersonaEvent> personaEventFromName(const QString& name);
// "PersonaEvent." followed by the value name.
QString toString(PersonaEvent event);

} // namespace tavrin
