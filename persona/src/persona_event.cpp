/*
 * Maps PersonaEvent values to their list order and to the text names used as template keys, and
 * turns a name back into its event.
 */
#include "persona/persona_event.h"

using namespace Qt::StringLiterals;

namespace tavrin {

const QList<PersonaEvent>& personaEvents() {
    // Listed in enum declaration order, so a position in this list equals the enum value that the
    // built-in template table is indexed by.
    static const QList<PersonaEvent> events{
        PersonaEvent::greeting,         PersonaEvent::draftsProposed, PersonaEvent::recorded,
        PersonaEvent::dismissed,        PersonaEvent::queryAnswered,  PersonaEvent::notUnderstood,
        PersonaEvent::modelUnavailable, PersonaEvent::missingFields,
    };
    return events;
}

QString personaEventName(PersonaEvent event) {
    switch (event) {
    case PersonaEvent::greeting:
        return u"greeting"_s;
    case PersonaEvent::draftsProposed:
        return u"draftsProposed"_s;
    case PersonaEvent::recorded:
        return u"recorded"_s;
    case PersonaEvent::dismissed:
        return u"dismissed"_s;
    case PersonaEvent::queryAnswered:
        return u"queryAnswered"_s;
    case PersonaEvent::notUnderstood:
        return u"notUnderstood"_s;
    case PersonaEvent::modelUnavailable:
        return u"modelUnavailable"_s;
    case PersonaEvent::missingFields:
        return u"missingFields"_s;
    }
    // Reached only for a value outside the declared enumerators, since every case returns; such a
    // value gets an empty name.
    return QString();
}

std::optional<PersonaEvent> personaEventFromName(const QString& name) {
    // Linear, exact and case-sensitive comparison against each of the eight names; e.g. "Greeting"
    // gives none.
    for (PersonaEvent e : personaEvents()) {
        if (personaEventName(e) == name) {
            return e;
        }
    }
    return std::nullopt;
}

QString toString(PersonaEvent event) {
    return u"PersonaEvent."_s + personaEventName(event);
}

} // namespace tavrin
