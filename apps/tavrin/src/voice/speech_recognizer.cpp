/*
 * Fixed answers for a desktop without system speech recognition: not ready, no locales, and listen
 * and stop return at once.
 */
#include "tavrin/voice/speech_recognizer.h"

namespace tavrin {

QCoro::Task<bool> DesktopSpeechRecognizer::initialize(TextHandler, TextHandler) {
    co_return false;
}

QCoro::Task<QStringList> DesktopSpeechRecognizer::localeIds() {
    co_return QStringList{};
}

QCoro::Task<void> DesktopSpeechRecognizer::listen(ListenOptions, ResultHandler) {
    co_return;
}

QCoro::Task<void> DesktopSpeechRecognizer::stop() {
    co_return;
}

std::shared_ptr<SpeechRecognizer> platformSpeechRecognizer() {
    // A function-local static is created once, on the first call, and every caller gets the same
    // instance.
    static const std::shared_ptr<SpeechRecognizer> recognizer = std::make_shared<DesktopSpeechRecognizer>();
    return recognizer;
}

} // namespace tavrin
