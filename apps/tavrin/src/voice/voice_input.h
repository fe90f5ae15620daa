#pragma once

#include "tavrin/voice/audio_recorder.h"
#include "tavrin/voice/speech_recognizer.h"
#include "tavrin/voice/voice_types.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

// What voice input reports to the conversation page, in the order the page hands them over. Any may be empty.
struct VoiceCallbacks {
    std::function<void(const QString&)> failure;   // nothing could start after a fallback; the user's message
    std::function<void(const QString&)> finalText; // the recognised sentence
    std::function<void(const QString&)> notice;    // a hint for the user
    std::function<void(const QString&)> partial;   // the sentence so far, while listening
    std::function<void(VoicePhase)> phase;         // every phase change
};

// Turns a recorded clip (bytes, file name, media type) into text; the page makes one over transcribeAudio.
using Transcriber = std::function<QCoro::Task<QString>(QByteArray, QString, QString)>;

// Speech to one sentence for the conversation page. Tries the system's speech recognition, then (when a
// transcriber is set) recording a clip for cloud transcription; an engine that failed once is not tried again
// while the object lives. Everything runs on the user-interface thread; events of the recogniser arrive through
// its handlers.
class VoiceInput : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    // Pause and listening limits of the system engine; how soon an end without words counts as a failure.
    static constexpr qint64 kEndedImmediatelyMs = 2500;

    // Without arguments: the platform's recogniser, a Qt Multimedia recorder and the system clock.
    explicit VoiceInput(std::shared_ptr<SpeechRecognizer> recognizer = platformSpeechRecognizer(),
                        std::unique_ptr<AudioRecorder> recorder = std::make_unique<MediaAudioRecorder>(),
                        Clock clock = {}, QObject* parent = nullptr);
    ~VoiceInput() override;

    // Starts the first engine that works; VoiceUnavailable, naming every engine's reason, when none does. Does
    // nothing unless idle (or while another start is still on its way).
    QCoro::Task<void> start(VoiceCallbacks callbacks);
    // Ends the current run. The system engine delivers its text through the final-text callback and gives none
    // here; cloud transcription gives the transcribed text (empty when nothing usable was recorded). A failure of
    // reading or transcribing propagates after the phase is back to idle. The recording file is gone afterwards,
    // whatever happened.
    QCoro::Task<std::optional<QString>> stop(std::function<void(VoicePhase)> phase);
    // Whether the microphone may be used; false when asking fails.
    QCoro::Task<bool> hasPermission();
    // Stops the recogniser when listening, lets go of the recorder and deletes an unfinished recording.
    void dispose();

    void setTranscriber(Transcriber transcriber) { m_transcriber = std::move(transcriber); }
    const Transcriber& transcriber() const noexcept { return m_transcriber; }

    VoicePhase phase() const noexcept { return m_phase; }
    // The engine that started last; none once it has ended (cloud) or fell back.
    std::optional<VoiceEngine> engine() const noexcept { return m_engine; }
    // Engines that failed, with their reasons; never cleared.
    const QMap<VoiceEngine, QString>& failedEngines() const noexcept { return m_failedEngines; }
    // The last status per engine under "system", "intent" and "cloud".
    const QMap<QString, QString>& diagnostics() const noexcept { return m_diagnostics; }
    const std::optional<QString>& localeId() const noexcept { return m_localeId; }
    bool recognizerReady() const noexcept { return m_recognizerReady; }

private:
    // The engines in their order until one starts; VoiceUnavailable when none does.
    QCoro::Task<void> startEngines(VoiceCallbacks callbacks);
    QCoro::Task<void> startSystem(VoiceCallbacks callbacks);
    QCoro::Task<void> startCloud(VoiceCallbacks callbacks);
    QCoro::Task<std::optional<QString>> stopCloud(std::function<void(VoicePhase)> phase);
    // Handlers of the recogniser.
    void onResult(const QString& words, bool isFinal);
    void onStatus(const QString& status);
    void onError(const QString& error);
    // The system engine gave up: marks it failed and starts over with the other engines, without waiting.
    void fallBack(const QString& reason);
    QCoro::Task<void> restartAfterFallback(QString reason, VoiceCallbacks callbacks);

    void setPhase(VoicePhase phase, const std::function<void(VoicePhase)>& report);
    void setDiagnostic(VoiceEngine engine, const QString& text);

    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<AudioRecorder> m_recorder;
    Clock m_clock;
    QMap<VoiceEngine, QString> m_failedEngines;
    VoicePhase m_phase = VoicePhase::idle;
    std::optional<VoiceEngine> m_engine;
    std::optional<QString> m_localeId;
    bool m_recognizerReady = false;
    Transcriber m_transcriber;
    bool m_finished = false;
    bool m_heard = false;
    bool m_stopRequested = false;
    qint64 m_startedAtMs = 0;
    QMap<QString, QString> m_diagnostics;
    // The callbacks of the running system engine.
    VoiceCallbacks m_systemCallbacks;
    // The file being recorded into, until stop has read it.
    std::optional<QString> m_recordingPath;
    // Starts under way (a press, a fallback restart): a press meanwhile does nothing.
    int m_starting = 0;
};

} // namespace tavrin
