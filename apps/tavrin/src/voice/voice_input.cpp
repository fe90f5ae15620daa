/*
 * Runs voice input over two engines: the system speech recogniser and the cloud engine, which
 * records a file and hands its bytes to a transcriber. startEngines tries the engines in order and
 * skips those already in m_failedEngines; recogniser results, statuses and errors come back
 * through handlers that end the run or fall back to the next engine through restartAfterFallback.
 * stop dispatches on m_engine, and stopCloud waits for the finished file, reads it, which deletes
 * it, and transcribes it. m_starting blocks overlapping starts, m_finished lets only the first
 * ending event of a system run act, and every coroutine rechecks a QPointer to itself after each
 * await.
 */
#include "tavrin/voice/voice_input.h"

#include "common/async.h"
#include "tavrin/voice/recording_file.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QtDebug>

#include <utility>

using namespace Qt::StringLiterals;

// Every awaited task here is made in a statement of its own and awaited afterwards: gcc 12 mishandles temporaries
// (lambdas, copied arguments) of a full-expression that contains a co_await.

namespace tavrin {

namespace {

// The default clock when the constructor is given none.
qint64 systemNowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString reasonLine(VoiceEngine engine, const QString& reason) {
    return voiceEngineLabel(engine) + VoiceText::reasonLabelSeparator + reason;
}

// These errors end the run as "not heard" instead of counting as a failure of the engine.
bool endsQuietly(const QString& error) {
    return error == VoiceText::errorNoMatch || error == VoiceText::errorNoSpeech ||
           error == VoiceText::errorSpeechTimeout;
}

void call(const std::function<void(const QString&)>& callback, const QString& text) {
    if (callback) {
        callback(text);
    }
}

} // namespace

// An empty clock is replaced by the system clock, so m_clock can always be called.
VoiceInput::VoiceInput(std::shared_ptr<SpeechRecognizer> recognizer, std::unique_ptr<AudioRecorder> recorder,
                       Clock clock, QObject* parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_recorder(std::move(recorder)),
      m_clock(clock ? std::move(clock) : Clock(&systemNowMs)) {}

VoiceInput::~VoiceInput() {
    dispose();
}

void VoiceInput::setPhase(VoicePhase phase, const std::function<void(VoicePhase)>& report) {
    // Set before reporting, so the callback already sees the new phase.
    m_phase = phase;
    if (report) {
        report(phase);
    }
}

void VoiceInput::setDiagnostic(VoiceEngine engine, const QString& text) {
    // Keyed by engine name, so each engine has one entry.
    m_diagnostics.insert(voiceEngineName(engine), text);
}

QCoro::Task<bool> VoiceInput::hasPermission() {
    // No recorder means no cloud engine can run, so there is no permission.
    if (!m_recorder) {
        co_return false;
    }
    try {
        co_return co_await m_recorder->hasPermission();
    } catch (...) {
        // Asking failed: treated as no permission.
    }
    co_return false;
}

QCoro::Task<void> VoiceInput::start(VoiceCallbacks callbacks) {
    // A press while a run is active or a start is under way does nothing.
    if (m_phase != VoicePhase::idle || m_starting > 0) {
        co_return;
    }
    ++m_starting;
    const QPointer<VoiceInput> self(this);
    try {
        auto starting = startEngines(std::move(callbacks));
        co_await starting;
    } catch (...) {
        // The counter is a member and can only be touched while the object still exists.
        if (self) {
            --m_starting;
        }
        throw;
    }
    if (self) {
        --m_starting;
    }
}

QCoro::Task<void> VoiceInput::startEngines(VoiceCallbacks callbacks) {
    // Tries the system engine first and the cloud engine second. An engine that throws while
    // starting is recorded in m_failedEngines with its reason, so later starts skip it without
    // trying again.
    const QPointer<VoiceInput> self(this);

    // The speech dialog is not among the engines on the desktop: nothing answers it here.
    QList<VoiceEngine> engines{VoiceEngine::system};
    // Without a transcriber the cloud engine is not tried at all, only noted in the diagnostics.
    if (m_transcriber) {
        engines.append(VoiceEngine::cloud);
    } else {
        setDiagnostic(VoiceEngine::cloud, VoiceText::noTranscriber);
    }

    QStringList reasons;
    for (const VoiceEngine engine : engines) {
        if (const auto failed = m_failedEngines.constFind(engine); failed != m_failedEngines.constEnd()) {
            reasons.append(reasonLine(engine, *failed));
            continue;
        }
        QString reason;
        try {
            auto starting = engine == VoiceEngine::system ? startSystem(callbacks) : startCloud(callbacks);
            co_await starting;
            // A run that ended at once may already have fallen back to another engine meanwhile; that one is
            // the engine then.
            if (self && !m_failedEngines.contains(engine)) {
                m_engine = engine;
            }
            co_return;
        } catch (const VoiceUnavailable& unavailable) {
            reason = unavailable.message();
        } catch (const Error& error) {
            reason = error.toString();
        } catch (const std::exception& error) {
            reason = QString::fromUtf8(error.what());
        }
        // Destroyed while starting: ends quietly without recording a failure.
        if (!self) {
            co_return;
        }
        m_failedEngines.insert(engine, reason);
        reasons.append(reasonLine(engine, reason));
    }

    // Reached only when every engine was skipped or failed; the reasons are joined, for example
    // one line for an earlier system failure and one for a missing microphone.
    setPhase(VoicePhase::idle, callbacks.phase);
    throw VoiceUnavailable(reasons.isEmpty() ? VoiceText::noEngineAtAll : reasons.join(VoiceText::reasonSeparator));
}

QCoro::Task<void> VoiceInput::startSystem(VoiceCallbacks callbacks) {
    // Stored for the handlers, which fire later and outside this coroutine; m_finished is reset so
    // the new run's first ending event counts.
    m_systemCallbacks = callbacks;
    m_finished = false;
    const QPointer<VoiceInput> self(this);
    // The recogniser is initialised once; its handlers hold a QPointer, so events after
    // destruction are dropped.
    if (!m_recognizerReady) {
        SpeechRecognizer::TextHandler errors = [self](const QString& error) {
            if (self) {
                self->onError(error);
            }
        };
        SpeechRecognizer::TextHandler statuses = [self](const QString& status) {
            if (self) {
                self->onStatus(status);
            }
        };
        auto initializing = m_recognizer->initialize(std::move(errors), std::move(statuses));
        const bool ready = co_await initializing;
        if (!self) {
            co_return;
        }
        if (!ready) {
            setDiagnostic(VoiceEngine::system, VoiceText::noRecognitionServiceDiagnostic);
            throw VoiceUnavailable(VoiceText::noRecognitionService);
        }
        // Set before the locale query, so the locales are asked only once as well.
        m_recognizerReady = true;
        const QStringList locales = co_await m_recognizer->localeIds();
        if (!self) {
            co_return;
        }
        // The first locale matching the prefix wins; with no match m_localeId stays as it was, and
        // an empty one means the recogniser's default.
        for (const QString& id : locales) {
            if (id.toLower().startsWith(VoiceText::chineseLocalePrefix)) {
                m_localeId = id;
                break;
            }
        }
    }

    // Listening is set before listen is called, so a status that arrives during the call passes
    // onStatus's phase check.
    setPhase(VoicePhase::listening, callbacks.phase);
    m_heard = false;
    m_stopRequested = false;
    // The start time lets onStatus tell a run that ended at once from a real one.
    m_startedAtMs = m_clock();

    ListenOptions options;
    options.localeId = m_localeId;
    SpeechRecognizer::ResultHandler results = [self](const QString& words, bool isFinal) {
        if (self) {
            self->onResult(words, isFinal);
        }
    };
    auto listening = m_recognizer->listen(options, std::move(results));
    co_await listening;
    if (!self) {
        co_return;
    }
    // A result or error that arrived during listen has already set m_finished, and that counts as
    // started.
    if (m_recognizer->isListening() || m_finished) {
        setDiagnostic(VoiceEngine::system, VoiceText::listening);
        co_return;
    }
    // Marks the run over, so any late event is ignored.
    m_finished = true;
    setDiagnostic(VoiceEngine::system, VoiceText::listenDidNotStartDiagnostic);
    throw VoiceUnavailable(VoiceText::listenDidNotStart);
}

// Every result is passed on as partial text; a final one ends the run and is also passed on as the
// final text.
void VoiceInput::onResult(const QString& words, bool isFinal) {
    if (m_finished) {
        return;
    }
    if (!words.isEmpty()) {
        m_heard = true;
    }
    // A copy, so the callbacks called here stay the same even if one of them starts a new run that
    // replaces m_systemCallbacks.
    const VoiceCallbacks callbacks = m_systemCallbacks;
    call(callbacks.partial, words);
    if (isFinal) {
        m_finished = true;
        setPhase(VoicePhase::idle, callbacks.phase);
        call(callbacks.finalText, words);
    }
}

void VoiceInput::onStatus(const QString& status) {
    if (status != VoiceText::statusDone && status != VoiceText::statusNotListening) {
        return;
    }
    // Only a listening run that has not already ended is closed here.
    if (m_phase != VoicePhase::listening || m_finished) {
        return;
    }
    m_finished = true;
    const qint64 elapsed = m_clock() - m_startedAtMs;
    // For example, started at 1000 ms and done at 1150 ms with nothing heard and no stop pressed:
    // 150 ms is below kEndedImmediatelyMs, so the next engine is tried instead.
    if (!m_heard && !m_stopRequested && elapsed < kEndedImmediatelyMs) {
        setDiagnostic(VoiceEngine::system, VoiceText::endedEarlyPrefix + QString::number(elapsed) +
                                               VoiceText::endedEarlyMiddle + status + VoiceText::endedEarlySuffix);
        fallBack(VoiceText::endedImmediately);
        return;
    }
    const VoiceCallbacks callbacks = m_systemCallbacks;
    setPhase(VoicePhase::idle, callbacks.phase);
    // The text is whatever the recogniser last heard, possibly empty.
    call(callbacks.finalText, m_recognizer->lastRecognizedWords());
}

void VoiceInput::onError(const QString& error) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    // No match, no speech or a timeout returns to idle with a notice; any other error falls back.
    if (endsQuietly(error)) {
        const VoiceCallbacks callbacks = m_systemCallbacks;
        setPhase(VoicePhase::idle, callbacks.phase);
        call(callbacks.notice, VoiceText::notHeard);
        return;
    }
    setDiagnostic(VoiceEngine::system, VoiceText::recognizerErrorPrefix + error);
    fallBack(error);
}

void VoiceInput::fallBack(const QString& reason) {
    // Recording the system engine as failed makes startEngines skip it and start the cloud engine;
    // the phase is set without a report, and the restarted start reports its own.
    m_failedEngines.insert(VoiceEngine::system, reason);
    m_phase = VoicePhase::idle;
    m_engine.reset();
    // Runs on by itself; it reports through the callbacks and lets nothing escape.
    restartAfterFallback(reason, m_systemCallbacks);
}

QCoro::Task<void> VoiceInput::restartAfterFallback(QString reason, VoiceCallbacks callbacks) {
    const LifetimeGuard alive(this);
    // A start like any other: a press meanwhile does nothing, so only one engine starts and one recording is made.
    ++m_starting;
    std::optional<QString> failure;
    try {
        auto starting = startEngines(callbacks);
        co_await alive(std::move(starting));
    } catch (const VoiceUnavailable& unavailable) {
        failure = unavailable.message();
    } catch (const Error& error) {
        qWarning() << "voice input fallback failed:" << error.toString();
        failure = error.toString();
    } catch (const std::exception& error) {
        qWarning() << "voice input fallback failed:" << error.what();
        failure = QString::fromUtf8(error.what());
    }
    // Here only while the object lives: the page's callbacks go with it.
    --m_starting;
    // A failure goes to the page's failure callback; a success names the engine now in use, and
    // neither is called if no engine was set.
    if (failure) {
        call(callbacks.failure, *failure);
    } else if (m_engine) {
        call(callbacks.notice,
             VoiceText::fallbackPrefix + reason + VoiceText::fallbackMiddle + voiceEngineLabel(*m_engine));
    }
}

QCoro::Task<void> VoiceInput::startCloud(VoiceCallbacks callbacks) {
    const QPointer<VoiceInput> self(this);
    // The cloud engine needs a microphone before any file is made.
    const bool permitted = co_await hasPermission();
    if (!self) {
        co_return;
    }
    if (!permitted) {
        setDiagnostic(VoiceEngine::cloud, VoiceText::noMicrophone);
        throw VoiceUnavailable(VoiceText::noMicrophone);
    }
    setDiagnostic(VoiceEngine::cloud, VoiceText::recording);
    const QString path = co_await recordingPath();
    // Throws when anything already exists at the path; startEngines then records the cloud engine
    // as failed.
    createRecordingFile(path);
    // Destroyed while the path was made: the new file is removed and nothing starts.
    if (!self) {
        discardRecording(path);
        co_return;
    }
    // Never two files: one left behind by an earlier start would stay in the temporary folder for good.
    discardRecording(std::exchange(m_recordingPath, path));
    try {
        auto starting = m_recorder->start(RecordingSettings{}, path);
        co_await starting;
    } catch (...) {
        discardRecording(path);
        if (self) {
            m_recordingPath.reset();
        }
        throw;
    }
    if (!self) {
        discardRecording(path);
        co_return;
    }
    // Recording is reported only after the recorder has actually started.
    setPhase(VoicePhase::recording, callbacks.phase);
}

QCoro::Task<std::optional<QString>> VoiceInput::stop(std::function<void(VoicePhase)> phase) {
    if (m_engine == VoiceEngine::system) {
        // Marked first, so the done status that follows is not taken for a run that ended at once;
        // the text arrives through the callbacks, hence none here.
        m_stopRequested = true;
        co_await m_recognizer->stop();
        co_return std::nullopt;
    }
    if (m_engine == VoiceEngine::cloud) {
        auto stopping = stopCloud(std::move(phase));
        co_return co_await stopping;
    }
    // With no engine running, stop has nothing to end.
    co_return std::nullopt;
}

// Returns none when the object went away, an empty string when nothing usable was recorded, and
// otherwise the transcribed text; any failure returns the phase to idle and propagates.
QCoro::Task<std::optional<QString>> VoiceInput::stopCloud(std::function<void(VoicePhase)> phase) {
    const QPointer<VoiceInput> self(this);
    // Taken before the wait, so a dispose meanwhile leaves the file for this stop to handle.
    const std::optional<QString> ownPath = std::exchange(m_recordingPath, std::nullopt);
    std::optional<QString> recorded;
    try {
        // Waits until the recorder has finished writing the file: only a complete file is read.
        recorded = co_await m_recorder->stop();
    } catch (...) {
        discardRecording(ownPath);
        if (self) {
            m_engine.reset();
            setPhase(VoicePhase::idle, phase);
        }
        throw;
    }
    // Also true when the recorder reports none: the empty file made for it is removed.
    if (recorded != ownPath) {
        // The recorder wrote somewhere else (or nowhere): the file made for it goes too.
        discardRecording(ownPath);
    }
    // Destroyed meanwhile: the recording is deleted and nothing is transcribed.
    if (!self) {
        discardRecording(recorded);
        co_return std::nullopt;
    }
    m_engine.reset();
    if (!recorded || !QFileInfo::exists(*recorded)) {
        setPhase(VoicePhase::idle, phase);
        co_return QString();
    }

    setPhase(VoicePhase::transcribing, phase);
    QByteArray bytes;
    try {
        // readRecording deletes the file whether the read succeeds or fails.
        auto reading = readRecording(*recorded);
        bytes = co_await reading;
    } catch (...) {
        if (self) {
            setPhase(VoicePhase::idle, phase);
        }
        throw;
    }
    // A copy, so the transcriber stays callable even if m_transcriber changes or the object goes
    // during the upload.
    const Transcriber transcriber = m_transcriber;
    // For example, a 1500-byte clip is below kMinRecordingBytes of 2000 and gives empty text
    // without an upload.
    if (bytes.size() < kMinRecordingBytes || !transcriber) {
        setPhase(VoicePhase::idle, phase);
        co_return QString();
    }
    QString text;
    try {
        auto transcribing = transcriber(bytes, VoiceText::uploadName, VoiceText::uploadMediaType);
        text = co_await transcribing;
    } catch (...) {
        if (self) {
            setPhase(VoicePhase::idle, phase);
        }
        throw;
    }
    // The phase is reported only while the object still lives.
    if (self) {
        setPhase(VoicePhase::idle, phase);
    }
    co_return text;
}

void VoiceInput::dispose() {
    // The recogniser is cancelled only during a listening run; the recorder is stopped without
    // waiting, and any file still recorded is deleted.
    if (m_phase == VoicePhase::listening && m_recognizer) {
        m_recognizer->cancel();
    }
    if (m_recorder) {
        m_recorder->dispose();
    }
    discardRecording(std::exchange(m_recordingPath, std::nullopt));
}

} // namespace tavrin
