#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// How one listening run goes.
struct ListenOptions {
    bool partialResults = true;
    // The recogniser's confirmation mode (short utterances, ended by a pause).
    bool confirmationMode = true;
    std::chrono::milliseconds pauseFor{3000};
    std::chrono::milliseconds listenFor{30000};
    // None: the recogniser's default locale.
    std::optional<QString> localeId;

    bool operator==(const ListenOptions&) const = default;
};

// The system's speech recogniser. Its events arrive on the user-interface thread through the handlers: errors
// and status changes through those given to initialize, recognition results through the one given to listen.
class SpeechRecognizer {
public:
    using TextHandler = std::function<void(const QString&)>;
    using ResultHandler = std::function<void(const QString& words, bool isFinal)>;

    virtual ~SpeechRecognizer() = default;

    // False when the system has no working recogniser.
    virtual QCoro::Task<bool> initialize(TextHandler onError, TextHandler onStatus) = 0;
    // The ids of the locales it can listen in.
    virtual QCoro::Task<QStringList> localeIds() = 0;
    virtual QCoro::Task<void> listen(ListenOptions options, ResultHandler onResult) = 0;
    virtual bool isListening() const = 0;
    // The words of the latest result of the current or last run; empty when none.
    virtual QString lastRecognizedWords() const = 0;
    // Ends the run; the last result and the end status follow through the handlers.
    virtual QCoro::Task<void> stop() = 0;
    // Ends the run at once, without waiting and without a result.
    virtual void cancel() = 0;
};

// The desktop has no system speech recognition: initialize answers false and nothing is ever heard.
class DesktopSpeechRecognizer : public SpeechRecognizer {
public:
    QCoro::Task<bool> initialize(TextHandler onError, TextHandler onStatus) override;
    QCoro::Task<QStringList> localeIds() override;
    QCoro::Task<void> listen(ListenOptions options, ResultHandler onResult) override;
    bool isListening() const override { return false; }
    QString lastRecognizedWords() const override { return {}; }
    QCoro::Task<void> stop() override;
    void cancel() override {}
};

// The platform's one recogniser, shared by every voice input.
std::shared_ptr<SpeechRecognizer> platformSpeechRecognizer();

} // namespace tavrin
