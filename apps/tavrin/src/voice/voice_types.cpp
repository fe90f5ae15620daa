/*
 * Maps the voice engine and phase enums to fixed names, user labels and prefixed type strings.
 * Each prefixed form is a VoiceText prefix joined to the plain name, so renaming an enumerator's
 * name changes both forms.
 */
#include "tavrin/voice/voice_types.h"

using namespace Qt::StringLiterals;

namespace tavrin {

QString voiceEngineName(VoiceEngine engine) {
    switch (engine) {
    case VoiceEngine::system:
        return u"system"_s;
    case VoiceEngine::intent:
        return u"intent"_s;
    case VoiceEngine::cloud:
        return u"cloud"_s;
    }
    // Reached only for a value outside the listed enumerators, which gets an empty string; the
    // other switches below end the same way.
    return {};
}

QString voiceEngineLabel(VoiceEngine engine) {
    switch (engine) {
    case VoiceEngine::system:
        return VoiceText::engineSystem;
    case VoiceEngine::intent:
        return VoiceText::engineIntent;
    case VoiceEngine::cloud:
        return VoiceText::engineCloud;
    }
    return {};
}

QString voiceEngineToString(VoiceEngine engine) {
    return VoiceText::engineTypePrefix + voiceEngineName(engine);
}

QString voicePhaseName(VoicePhase phase) {
    switch (phase) {
    case VoicePhase::idle:
        return u"idle"_s;
    case VoicePhase::listening:
        return u"listening"_s;
    case VoicePhase::recording:
        return u"recording"_s;
    case VoicePhase::transcribing:
        return u"transcribing"_s;
    }
    return {};
}

QString voicePhaseToString(VoicePhase phase) {
    return VoiceText::phaseTypePrefix + voicePhaseName(phase);
}

} // namespace tavrin
