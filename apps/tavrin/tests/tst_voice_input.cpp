/*
 * Tests VoiceInput, which tries a system speech recogniser first and can fall back to a cloud path
 * that records audio and posts it to a transcription endpoint. Each test injects a FakeRecognizer,
 * a FakeRecorder and sometimes a millisecond clock, fires recogniser events by hand, and checks
 * the phases, callbacks, diagnostics and failedEngines that VoiceInput reports. Cloud tests hand
 * VoiceInput a Transcriber aimed at a local TestHttpServer and then inspect the requests it
 * received. initTestCase builds a real m4a clip with gst-launch-1.0 when that tool exists, and the
 * test that needs the clip skips without it. Every coroutine is driven to completion with
 * awaitTask, so each call returns only after VoiceInput has finished reacting.
 */
#include "fake_recorder.h"
#include "tavrin/voice/recording_file.h"
#include "tavrin/voice/voice_input.h"

#include "providers/chat_provider.h"
#include "providers/model_listing.h"
#include "test_support/await_task.h"
#include "test_support/http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::awaitTask;
using test::FakeRecorder;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// Start time for the injected clock; tests only add offsets to it (800, 2500, 2600, 5000), so only
// the differences matter.
constexpr qint64 kStartMs = 1740787200000;

// A system recogniser the test drives: it hands its handlers over and fires events when told.
class FakeRecognizer : public SpeechRecognizer {
public:
    // Keeps the handlers VoiceInput passes in, so that status() and error() can call them later.
    // It returns `available`, which lets a test simulate a missing recognition service.
    // systemEngineListens reads initializeCalls to check that a second start does not initialise
    // again.
    QCoro::Task<bool> initialize(TextHandler error, TextHandler status) override {
        ++initializeCalls;
        onError = std::move(error);
        onStatus = std::move(status);
        co_return available;
    }
    QCoro::Task<QStringList> localeIds() override {
        ++localeCalls;
        QStringList ids = locales; // co_return would move from a member
        co_return ids;
    }
    // Stores the options for later comparison and keeps the result handler. `startsListening`
    // decides what isListening reports afterwards. duringListen runs before the coroutine returns,
    // so a test can end the run while VoiceInput is still awaiting listen.
    QCoro::Task<void> listen(ListenOptions options, ResultHandler handler) override {
        ++listenCalls;
        lastOptions = options;
        onResult = std::move(handler);
        listening = startsListening;
        if (duringListen) {
            duringListen();
        }
        co_return;
    }
    bool isListening() const override { return listening; }
    // Returns whatever result() last stored, or what a test set directly, as
    // systemStopAsksTheRecognizer does before it fires a status event.
    QString lastRecognizedWords() const override { return lastWords; }
    // Both stop and cancel clear the listening flag. Their separate counters let a test tell a
    // graceful stop (voice.stop) from a cancel (dispose while listening).
    QCoro::Task<void> stop() override {
        ++stopCalls;
        listening = false;
        co_return;
    }
    void cancel() override {
        ++cancelCalls;
        listening = false;
    }

    // A final result clears listening before the handler runs, so VoiceInput sees a stopped
    // recogniser, as it would at a real end of run. A partial result leaves listening set.
    void result(const QString& words, bool isFinal) {
        lastWords = words;
        if (isFinal) {
            listening = false;
        }
        onResult(words, isFinal);
    }
    // Marks the recogniser as no longer listening before reporting, as a recogniser does when the
    // system ends a run. The handler was stored by initialize, so tests call this only after
    // start.
    void status(const QString& text) {
        listening = false;
        onStatus(text);
    }
    // Same order as status(): clear listening, then report the error text through the handler from
    // initialize.
    void error(const QString& text) {
        listening = false;
        onError(text);
    }

    // Set to false to make the system engine fail with the no-recognition-service reason and push
    // start onto the cloud path.
    bool available = true;
    // When false, isListening stays false after listen. VoiceInput then treats the listen as not
    // started, unless a result arrived meanwhile.
    bool startsListening = true;
    // The default list holds zh-CN, which systemEngineListens expects to be chosen as the locale.
    QStringList locales{u"en-US"_s, u"zh-CN"_s};
    // Runs inside listen() after the handler is stored; empty means nothing runs.
    std::function<void()> duringListen;
    int initializeCalls = 0;
    int localeCalls = 0;
    int listenCalls = 0;
    int stopCalls = 0;
    int cancelCalls = 0;
    // The options from the latest listen call, compared field by field in systemEngineListens and
    // chineseLocale.
    ListenOptions lastOptions;
    QString lastWords;
    // Read by isListening(); set by listen from startsListening, and cleared by stop, cancel, a
    // final result, status or error.
    bool listening = false;
    TextHandler onError;
    TextHandler onStatus;
    ResultHandler onResult;
};

// Everything the callbacks were told.
struct Heard {
    // Each list appends in arrival order, so tests compare the whole sequence of calls rather than
    // only the last value.
    QStringList failures;
    QStringList finals;
    QStringList notices;
    QStringList partials;
    QList<VoicePhase> phases;

    // Positional aggregate initialisation: the lambdas must follow the member order of
    // VoiceCallbacks. Each one captures `this`, so this Heard has to stay alive for as long as
    // VoiceInput may call them.
    VoiceCallbacks callbacks() {
        return VoiceCallbacks{
            [this](const QString& t) { failures.append(t); }, [this](const QString& t) { finals.append(t); },
            [this](const QString& t) { notices.append(t); },  [this](const QString& t) { partials.append(t); },
            [this](VoicePhase p) { phases.append(p); },
        };
    }
    // voice.stop takes only a phase callback; this one feeds the same phases list, so phase
    // sequences run across start and stop.
    std::function<void(VoicePhase)> phaseCallback() {
        return [this](VoicePhase p) { phases.append(p); };
    }
};

// A transcription endpoint on 127.0.0.1.
struct TranscriptionServer {
    // Any path other than kTranscriptionsPath gets a 404. Status 200 returns the fixed text that
    // cloudTranscribesTheFinishedRecording expects back from stop. Any other status returns an
    // error body with that status, which transcriptionFailure expects to see as a
    // ProviderException with that status code.
    TranscriptionServer() {
        server.setHandler([this](const HttpRequest& request) {
            if (request.path != kTranscriptionsPath) {
                return HttpResponse::json("{}", 404);
            }
            return HttpResponse::json(status == 200 ? QByteArray("{\"text\":\"午饭 28\"}")
                                                    : QByteArray("{\"error\":{\"message\":\"busy\"}}"),
                                      status);
        });
    }
    // Copies the config into the lambda, so each call of the Transcriber sends the audio to this
    // server's baseUrl with a fixed key and model. It also passes a fixed model name and a 5s
    // duration to transcribeAudio. The server must still be running when VoiceInput calls it.
    Transcriber transcriber() const {
        ProviderConfig config;
        config.baseUrl = server.baseUrl();
        config.apiKey = u"sk-test"_s;
        config.model = u"m-text"_s;
        return [config](QByteArray audio, QString name, QString type) {
            return transcribeAudio(config, std::move(audio), std::move(name), std::move(type), u"whisper-1"_s, 5s);
        };
    }

    // Records every request, so tests can count the requests and read their bodies.
    TestHttpServer server;
    // Chooses the reply status; set it before the transcriber is used.
    int status = 200;
};

// Expected failure text for one engine: the engine label, the separator, then the reason.
// recorderStartFails joins two such parts with "；".
QString systemFailure(const QString& reason) {
    return VoiceText::engineSystem + VoiceText::reasonLabelSeparator + reason;
}
QString cloudFailure(const QString& reason) {
    return VoiceText::engineCloud + VoiceText::reasonLabelSeparator + reason;
}

// Returns the VoiceUnavailable message, or an empty string when start finishes without throwing. A
// comparison against the expected message therefore also fails if start unexpectedly succeeds.
QString unavailableMessage(VoiceInput& voice, VoiceCallbacks callbacks) {
    try {
        awaitTask(voice.start(std::move(callbacks)));
    } catch (const VoiceUnavailable& unavailable) {
        return unavailable.message();
    }
    return {};
}

} // namespace

// The slots fall into groups: text forms, a plain desktop setup, the system engine, the cloud
// engine, and the recording-file helpers.
class TestVoiceInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void textForms_data();
    void textForms();

    void desktopWithoutTranscriber();
    void desktopWithoutMicrophone();

    void systemEngineListens();
    void chineseLocale_data();
    void chineseLocale();
    void endedImmediatelyFallsBackToCloud_data();
    void endedImmediatelyFallsBackToCloud();
    void endedImmediatelyWithoutTranscriber();
    void endOfRunDeliversFinalText_data();
    void endOfRunDeliversFinalText();
    void quietErrors_data();
    void quietErrors();
    void otherErrorFallsBack();
    void firstEndWins();
    void listenDidNotStart();
    void runEndingInsideListenCountsAsStarted();
    void failedSystemEngineIsNotTriedAgain();
    void systemStopAsksTheRecognizer();

    void cloudTranscribesTheFinishedRecording();
    void shortRecordingIsNotTranscribed();
    void transcriptionFailure();
    void recorderStopFails();
    void recorderRecordedNothing();
    void recorderStartFails();
    void noMicrophonePermission_data();
    void noMicrophonePermission();
    void startWhileRecordingDoesNothing();
    void disposeDeletesTheRecording();
    void disposeWhileListeningCancels();

    void readRecordingDeletesTheFile();
    void recordingPathShape();

private:
    // Holds the generated clip and the file in readRecordingDeletesTheFile; QTemporaryDir removes
    // it when the test object goes away.
    QTemporaryDir m_dir;
    QByteArray m_clip; // a real AAC-LC m4a clip, empty when GStreamer's tools are missing
};

// The gst pipeline makes 40 buffers of test tone, converts them to 16 kHz mono, and encodes AAC at
// 64000 bps in an mp4 container. Those values match the RecordingSettings defaults checked in
// cloudTranscribesTheFinishedRecording. A missing tool or a failed run leaves m_clip empty.
void TestVoiceInput::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QString gst = QStandardPaths::findExecutable(u"gst-launch-1.0"_s);
    if (gst.isEmpty()) {
        return;
    }
    const QString path = m_dir.filePath(u"clip.m4a"_s);
    QProcess process;
    process.start(gst, {u"-q"_s, u"audiotestsrc"_s, u"num-buffers=40"_s, u"!"_s, u"audioconvert"_s, u"!"_s,
                        u"audioresample"_s, u"!"_s, u"audio/x-raw,rate=16000,channels=1"_s, u"!"_s, u"avenc_aac"_s,
                        u"bitrate=64000"_s, u"!"_s, u"mp4mux"_s, u"!"_s, u"filesink"_s, u"location="_s + path});
    // Waits up to 60 s. A timeout or a non-zero exit logs stderr and leaves the clip empty, so the
    // clip test skips instead of failing.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << "gst-launch-1.0 failed:" << process.readAllStandardError();
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        m_clip = file.readAll();
    }
}

// Pins the string form of each engine and phase value and the user-facing label of each engine;
// the label rows cover the intent engine as well.
void TestVoiceInput::textForms_data() {
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("engine system") << voiceEngineToString(VoiceEngine::system) << u"VoiceEngine.system"_s;
    QTest::newRow("engine intent") << voiceEngineToString(VoiceEngine::intent) << u"VoiceEngine.intent"_s;
    QTest::newRow("engine cloud") << voiceEngineToString(VoiceEngine::cloud) << u"VoiceEngine.cloud"_s;
    QTest::newRow("phase idle") << voicePhaseToString(VoicePhase::idle) << u"VoicePhase.idle"_s;
    QTest::newRow("phase listening") << voicePhaseToString(VoicePhase::listening) << u"VoicePhase.listening"_s;
    QTest::newRow("phase recording") << voicePhaseToString(VoicePhase::recording) << u"VoicePhase.recording"_s;
    QTest::newRow("phase transcribing") << voicePhaseToString(VoicePhase::transcribing) << u"VoicePhase.transcribing"_s;
    QTest::newRow("label system") << voiceEngineLabel(VoiceEngine::system) << u"系统语音识别"_s;
    QTest::newRow("label intent") << voiceEngineLabel(VoiceEngine::intent) << u"系统语音弹窗"_s;
    QTest::newRow("label cloud") << voiceEngineLabel(VoiceEngine::cloud) << u"云端转写"_s;
}

void TestVoiceInput::textForms() {
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// With no injected recogniser and no transcriber, the test expects system initialise to report
// false and the cloud path to be unconfigured. Diagnostics hold system and cloud entries but no
// intent entry, and the only phase reported is idle.
void TestVoiceInput::desktopWithoutTranscriber() {
    VoiceInput voice;
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()), u"系统语音识别：系统没有语音识别服务"_s);
    QCOMPARE(voice.diagnostics().value(u"system"_s), u"系统没有语音识别服务（initialize=false）"_s);
    QCOMPARE(voice.diagnostics().value(u"cloud"_s), u"没配「语音转写模型」"_s);
    QCOMPARE(voice.diagnostics().contains(u"intent"_s), false);
    QCOMPARE(heard.phases, QList<VoicePhase>{VoicePhase::idle});
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(voice.engine(), std::nullopt);
    QVERIFY(!voice.recognizerReady());
}

// Runs only where the real recorder has no input permission. The cloud engine must then fail on
// permission before any request reaches the server.
void TestVoiceInput::desktopWithoutMicrophone() {
    MediaAudioRecorder probe;
    if (awaitTask(probe.hasPermission())) {
        QSKIP("this machine has an audio input");
    }
    TranscriptionServer server;
    VoiceInput voice;
    QVERIFY(!awaitTask(voice.hasPermission()));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()),
             u"系统语音识别：系统没有语音识别服务；云端转写：没有麦克风权限"_s);
    QCOMPARE(voice.diagnostics().value(u"cloud"_s), u"没有麦克风权限"_s);
    QCOMPARE(voice.failedEngines().value(VoiceEngine::cloud), u"没有麦克风权限"_s);
    QCOMPARE(heard.phases, QList<VoicePhase>{VoicePhase::idle});
    QCOMPARE(server.server.requests().size(), 0);
}

// The injected clock stays at kStartMs here; only the listen options and the event flow are
// checked.
void TestVoiceInput::systemEngineListens() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    qint64 now = kStartMs;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>(), [&] { return now; });
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(voice.engine(), VoiceEngine::system);
    QCOMPARE(voice.phase(), VoicePhase::listening);
    QCOMPARE(heard.phases, QList<VoicePhase>{VoicePhase::listening});
    QCOMPARE(voice.diagnostics().value(u"system"_s), u"在听"_s);
    QVERIFY(voice.recognizerReady());
    // Only localeId differs from a default ListenOptions; the following lines pin the defaults as
    // a 3000 ms pause, a 30000 ms listen and partial results on.
    ListenOptions expected;
    expected.localeId = u"zh-CN"_s;
    QCOMPARE(recognizer->lastOptions, expected);
    QCOMPARE(recognizer->lastOptions.pauseFor, 3000ms);
    QCOMPARE(recognizer->lastOptions.listenFor, 30000ms);
    QVERIFY(recognizer->lastOptions.partialResults);

    // A partial and then a final: both texts reach partials, only the final reaches finals, and
    // only the final moves the phase to idle.
    recognizer->result(u"午饭"_s, false);
    recognizer->result(u"午饭花了28"_s, true);
    QCOMPARE(heard.partials, (QStringList{u"午饭"_s, u"午饭花了28"_s}));
    QCOMPARE(heard.finals, QStringList{u"午饭花了28"_s});
    QCOMPARE(heard.phases, (QList<VoicePhase>{VoicePhase::listening, VoicePhase::idle}));
    QCOMPARE(voice.phase(), VoicePhase::idle);

    // A second run: the recogniser is initialised and its locales read only once.
    awaitTask(voice.start(heard.callbacks()));
    // The second start reuses the initialised recogniser and its stored locale list, yet calls
    // listen again.
    QCOMPARE(recognizer->initializeCalls, 1);
    QCOMPARE(recognizer->localeCalls, 1);
    QCOMPARE(recognizer->listenCalls, 2);
}

// The rows expect the first locale that starts with zh in any letter case, returned exactly as
// spelled. zh-TW therefore wins over a later zh-CN, and no match or an empty list gives no locale.
// The chosen locale, or none, is also what listen receives.
void TestVoiceInput::chineseLocale_data() {
    QTest::addColumn<QStringList>("locales");
    QTest::addColumn<std::optional<QString>>("chosen");
    QTest::newRow("first zh") << QStringList{u"en-US"_s, u"zh-TW"_s, u"zh-CN"_s} << std::optional<QString>(u"zh-TW"_s);
    QTest::newRow("upper case") << QStringList{u"ZH_cn"_s} << std::optional<QString>(u"ZH_cn"_s);
    QTest::newRow("none") << QStringList{u"en-US"_s, u"ja-JP"_s} << std::optional<QString>();
    QTest::newRow("empty") << QStringList{} << std::optional<QString>();
}

void TestVoiceInput::chineseLocale() {
    QFETCH(QStringList, locales);
    QFETCH(std::optional<QString>, chosen);
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->locales = locales;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(voice.localeId(), chosen);
    QCOMPARE(recognizer->lastOptions.localeId, chosen);
}

// Both status texts count as the system ending the run.
void TestVoiceInput::endedImmediatelyFallsBackToCloud_data() {
    QTest::addColumn<QString>("status");
    QTest::newRow("done") << u"done"_s;
    QTest::newRow("notListening") << u"notListening"_s;
}

// The fallback to the cloud happens after the status handler returns, hence QTRY_COMPARE while the
// event loop runs.
void TestVoiceInput::endedImmediatelyFallsBackToCloud() {
    QFETCH(QString, status);
    auto recognizer = std::make_shared<FakeRecognizer>();
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    TranscriptionServer server;
    qint64 now = kStartMs;
    VoiceInput voice(recognizer, std::move(recorderOwned), [&] { return now; });
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));

    // 800 ms with no result counts as ending immediately. endOfRunDeliversFinalText shows that
    // 2500 ms with no result is a normal end, so the cutoff lies between these two values.
    now += 800;
    recognizer->status(status);
    QTRY_COMPARE(voice.phase(), VoicePhase::recording);
    QCOMPARE(voice.engine(), VoiceEngine::cloud);
    QCOMPARE(voice.failedEngines().value(VoiceEngine::system), u"ended-immediately"_s);
    QCOMPARE(voice.diagnostics().value(u"system"_s),
             u"开始 800ms 后被系统结束（"_s + status + u"），没有任何识别结果"_s);
    QCOMPARE(heard.notices, QStringList{u"系统语音识别不可用（ended-immediately），已切到云端转写"_s});
    QCOMPARE(heard.phases, (QList<VoicePhase>{VoicePhase::listening, VoicePhase::recording}));
    QCOMPARE(heard.finals, QStringList());
    QCOMPARE(recorder->startCalls, 1);

    // The next start goes straight to the cloud.
    voice.dispose();
    // dispose also removes the recording that the fallback started.
    QVERIFY(!QFileInfo::exists(recorder->path));
}

// The same early end, but with no transcriber to fall back to: the reason reaches the failures
// callback, no notice is sent, and the phase and engine reset.
void TestVoiceInput::endedImmediatelyWithoutTranscriber() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    qint64 now = kStartMs;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>(), [&] { return now; });
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    now += 800;
    recognizer->status(u"done"_s);
    QTRY_COMPARE(heard.failures, QStringList{u"系统语音识别：ended-immediately"_s});
    QCOMPARE(heard.notices, QStringList());
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(voice.engine(), std::nullopt);
    QCOMPARE(heard.phases.last(), VoicePhase::idle);
}

// The 2600 ms and 2500 ms rows end normally with nothing heard. The 800 ms rows end normally
// because words were heard or a stop was asked first, so neither counts as ending immediately.
void TestVoiceInput::endOfRunDeliversFinalText_data() {
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<QString>("words");
    QTest::addColumn<bool>("stopFirst");

    QTest::newRow("after 2600 ms, nothing heard") << qint64(2600) << QString() << false;
    QTest::newRow("exactly 2500 ms") << qint64(2500) << QString() << false;
    QTest::newRow("after 800 ms with words") << qint64(800) << u"打车36"_s << false;
    QTest::newRow("after 800 ms, stop asked") << qint64(800) << QString() << true;
}

void TestVoiceInput::endOfRunDeliversFinalText() {
    QFETCH(qint64, afterMs);
    QFETCH(QString, words);
    QFETCH(bool, stopFirst);
    auto recognizer = std::make_shared<FakeRecognizer>();
    qint64 now = kStartMs;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>(), [&] { return now; });
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    if (!words.isEmpty()) {
        recognizer->result(words, false);
    }
    if (stopFirst) {
        // While the system engine runs, stop gives no text; the text arrives later through finals.
        QCOMPARE(awaitTask(voice.stop(heard.phaseCallback())), std::nullopt);
        QCOMPARE(recognizer->stopCalls, 1);
    }
    now += afterMs;
    recognizer->status(u"done"_s);
    // Exactly one final each time; in the rows with no words it is an empty string.
    QCOMPARE(heard.finals, QStringList{words});
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(heard.phases.last(), VoicePhase::idle);
    QVERIFY(voice.failedEngines().isEmpty());
    QCOMPARE(heard.notices, QStringList());
}

// Recogniser codes for no match, no speech and a speech timeout are treated as quiet: they bring a
// retry notice, not an engine failure.
void TestVoiceInput::quietErrors_data() {
    QTest::addColumn<QString>("error");
    QTest::newRow("no match") << u"error_no_match"_s;
    QTest::newRow("no speech") << u"no-speech"_s;
    QTest::newRow("speech timeout") << u"error_speech_timeout"_s;
}

void TestVoiceInput::quietErrors() {
    QFETCH(QString, error);
    auto recognizer = std::make_shared<FakeRecognizer>();
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    recognizer->error(error);
    QCOMPARE(heard.notices, QStringList{u"没听清，再说一遍"_s});
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(heard.phases, (QList<VoicePhase>{VoicePhase::listening, VoicePhase::idle}));
    QVERIFY(voice.failedEngines().isEmpty());

    // The system engine stays usable.
    awaitTask(voice.start(heard.callbacks()));
    // The recogniser stays initialised and is not marked failed, so a new start listens again at
    // once.
    QCOMPARE(recognizer->listenCalls, 2);
    QCOMPARE(voice.phase(), VoicePhase::listening);
}

// Any other error code marks the system engine failed under that code. With no transcriber, start
// reports the code through failures instead of a notice.
void TestVoiceInput::otherErrorFallsBack() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    recognizer->error(u"error_network"_s);
    QTRY_COMPARE(heard.failures, QStringList{u"系统语音识别：error_network"_s});
    QCOMPARE(voice.diagnostics().value(u"system"_s), u"系统识别报错 error_network"_s);
    QCOMPARE(voice.failedEngines().value(VoiceEngine::system), u"error_network"_s);
    QCOMPARE(heard.notices, QStringList());
}

// Only the first end of a run counts. The status, error and late result after the final change
// nothing. partials holds the final's text because a final result is also passed on as a partial,
// as systemEngineListens shows.
void TestVoiceInput::firstEndWins() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    qint64 now = kStartMs;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>(), [&] { return now; });
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    now += 5000;
    recognizer->result(u"买咖啡 30"_s, true);
    recognizer->status(u"done"_s);
    recognizer->error(u"error_network"_s);
    recognizer->result(u"late"_s, true);
    QCOMPARE(heard.finals, QStringList{u"买咖啡 30"_s});
    QCOMPARE(heard.partials, QStringList{u"买咖啡 30"_s});
    QCOMPARE(heard.notices, QStringList());
    QCOMPARE(heard.failures, QStringList());
    QVERIFY(voice.failedEngines().isEmpty());
}

// listen returns with isListening false and no result, so start throws, the diagnostics add the
// listen detail, and the phase goes back to idle.
void TestVoiceInput::listenDidNotStart() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->startsListening = false;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()), u"系统语音识别：系统识别没有开始听"_s);
    QCOMPARE(voice.diagnostics().value(u"system"_s), u"系统识别没有开始听（listen 未启动）"_s);
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(heard.phases.last(), VoicePhase::idle);
}

// The final result arrives inside listen, so isListening is already false when listen returns. The
// test expects this run to count as started and successful, not as a listen failure.
void TestVoiceInput::runEndingInsideListenCountsAsStarted() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->startsListening = false;
    recognizer->duringListen = [&] { recognizer->result(u"房租 3000"_s, true); };
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(heard.finals, QStringList{u"房租 3000"_s});
    QCOMPARE(voice.engine(), VoiceEngine::system);
    QCOMPARE(voice.diagnostics().value(u"system"_s), u"在听"_s);
    QVERIFY(voice.failedEngines().isEmpty());
}

// The first failure is remembered: with `available` back to true, start still fails with the same
// reason, without initialising again or ever calling listen.
void TestVoiceInput::failedSystemEngineIsNotTriedAgain() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()), systemFailure(VoiceText::noRecognitionService));
    recognizer->available = true;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()), systemFailure(VoiceText::noRecognitionService));
    QCOMPARE(recognizer->initializeCalls, 1);
    QCOMPARE(recognizer->listenCalls, 0);
}

void TestVoiceInput::systemStopAsksTheRecognizer() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
    Heard heard;
    // Before any start there is nothing to stop, and the recogniser is left alone.
    QCOMPARE(awaitTask(voice.stop(heard.phaseCallback())), std::nullopt); // nothing runs yet
    QCOMPARE(recognizer->stopCalls, 0);
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(awaitTask(voice.stop(heard.phaseCallback())), std::nullopt);
    QCOMPARE(recognizer->stopCalls, 1);
    // After stop, the final text comes from lastRecognizedWords when the recogniser reports the
    // end of the run.
    recognizer->lastWords = u"地铁 4"_s;
    recognizer->status(u"notListening"_s);
    QCOMPARE(heard.finals, QStringList{u"地铁 4"_s});
}

void TestVoiceInput::cloudTranscribesTheFinishedRecording() {
    if (m_clip.isEmpty()) {
        QSKIP("gst-launch-1.0 with avenc_aac and mp4mux is needed to make the clip");
    }
    // The clip must reach the size at which VoiceInput sends a recording; smaller recordings are
    // dropped (see shortRecordingIsNotTranscribed).
    QVERIFY(m_clip.size() >= kMinRecordingBytes);
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->clip = m_clip;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));

    QCOMPARE(voice.engine(), VoiceEngine::cloud);
    QCOMPARE(voice.phase(), VoicePhase::recording);
    QCOMPARE(voice.diagnostics().value(u"cloud"_s), u"录音中"_s);
    QCOMPARE(voice.failedEngines().value(VoiceEngine::system), VoiceText::noRecognitionService);
    QCOMPARE(recorder->settings, RecordingSettings{});
    QCOMPARE(recorder->settings.bitRate, 64000);
    QCOMPARE(recorder->settings.sampleRate, 16000);
    QCOMPARE(recorder->settings.channelCount, 1);
    // The recording path sits in the temp folder with the prefix that recordingPathShape checks.
    QVERIFY(recorder->path.startsWith(QDir::tempPath() + u"/tavrin-voice-"_s));
    // The file already existed when the recorder started, and neither group nor others could read
    // it.
    QVERIFY(recorder->pathExistedAtStart);
    QCOMPARE(recorder->permissionsAtStart & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // Stop runs through transcribing and returns the server's text. The engine is cleared and the
    // file is deleted after reading.
    const std::optional<QString> text = awaitTask(voice.stop(heard.phaseCallback()));
    QCOMPARE(text, std::optional<QString>(u"午饭 28"_s));
    QCOMPARE(heard.phases, (QList<VoicePhase>{VoicePhase::recording, VoicePhase::transcribing, VoicePhase::idle}));
    QCOMPARE(voice.engine(), std::nullopt);
    QVERIFY(!QFileInfo::exists(recorder->path));

    // The whole finished file went out, as voice.m4a in audio/mp4.
    QCOMPARE(server.server.requests().size(), 1);
    // The multipart body must hold the exact clip bytes, the file name and the audio content type.
    const QByteArray body = server.server.requests().first().body;
    QVERIFY(body.contains(m_clip));
    QVERIFY(body.contains("filename=\"voice.m4a\""));
    QVERIFY(body.contains("Content-Type: audio/mp4"));
}

void TestVoiceInput::shortRecordingIsNotTranscribed() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    // 1500 bytes is under the minimum size, so stop returns an empty string without a request. The
    // 4000-byte clip in transcriptionFailure does reach the server.
    recorder->clip = QByteArray(1500, 'a');
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(awaitTask(voice.stop(heard.phaseCallback())), std::optional<QString>(QString()));
    QCOMPARE(server.server.requests().size(), 0);
    QVERIFY(!QFileInfo::exists(recorder->path));
    QCOMPARE(heard.phases.last(), VoicePhase::idle);
}

// The ProviderException from the transcriber passes out of stop, but the phase still ends idle and
// the recording is still deleted.
void TestVoiceInput::transcriptionFailure() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->clip = QByteArray(4000, 'b');
    TranscriptionServer server;
    server.status = 500;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    bool failed = false;
    try {
        awaitTask(voice.stop(heard.phaseCallback()));
    } catch (const ProviderException& error) {
        failed = true;
        QCOMPARE(error.statusCode(), std::optional<int>(500));
    }
    QVERIFY(failed);
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(heard.phases.last(), VoicePhase::idle);
    QVERIFY(!QFileInfo::exists(recorder->path));
}

// A StateError from the recorder's stop passes out of voice.stop. State is reset and the file
// removed, and nothing is sent.
void TestVoiceInput::recorderStopFails() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->clip = QByteArray(4000, 'c');
    recorder->failStop = true;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(voice.stop(heard.phaseCallback())));
    QCOMPARE(voice.phase(), VoicePhase::idle);
    QCOMPARE(voice.engine(), std::nullopt);
    QVERIFY(!QFileInfo::exists(recorder->path));
    QCOMPARE(server.server.requests().size(), 0);
}

// When nothing was recorded, stop returns an empty string and the phases skip transcribing
// entirely.
void TestVoiceInput::recorderRecordedNothing() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->recordNothing = true;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(awaitTask(voice.stop(heard.phaseCallback())), std::optional<QString>(QString()));
    QCOMPARE(heard.phases, (QList<VoicePhase>{VoicePhase::recording, VoicePhase::idle}));
    QVERIFY(!QFileInfo::exists(recorder->path));
}

// The recorder's start error appears in the cloud part as the exception type, a colon, then its
// message. The path was created and then removed again.
void TestVoiceInput::recorderStartFails() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->failStart = true;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()),
             systemFailure(VoiceText::noRecognitionService) + u"；"_s + cloudFailure(u"StateError: device busy"_s));
    QVERIFY(!recorder->path.isEmpty());
    QVERIFY(!QFileInfo::exists(recorder->path));
    QCOMPARE(voice.phase(), VoicePhase::idle);
}

// A refused permission and a failing permission query must give the same result.
void TestVoiceInput::noMicrophonePermission_data() {
    QTest::addColumn<bool>("askingFails");
    QTest::newRow("refused") << false;
    QTest::newRow("asking fails") << true;
}

// Either way hasPermission is false, start fails on the cloud part with the permission reason, and
// the recorder is never started.
void TestVoiceInput::noMicrophonePermission() {
    QFETCH(bool, askingFails);
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    recorder->permission = false;
    recorder->permissionThrows = askingFails;
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    QVERIFY(!awaitTask(voice.hasPermission()));
    Heard heard;
    QCOMPARE(unavailableMessage(voice, heard.callbacks()),
             u"系统语音识别：系统没有语音识别服务；云端转写：没有麦克风权限"_s);
    QCOMPARE(voice.diagnostics().value(u"cloud"_s), u"没有麦克风权限"_s);
    QCOMPARE(recorder->startCalls, 0);
}

// A second start during a recording neither starts the recorder again nor reports another phase.
void TestVoiceInput::startWhileRecordingDoesNothing() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    TranscriptionServer server;
    VoiceInput voice(recognizer, std::move(recorderOwned));
    voice.setTranscriber(server.transcriber());
    Heard heard;
    awaitTask(voice.start(heard.callbacks()));
    awaitTask(voice.start(heard.callbacks()));
    QCOMPARE(recorder->startCalls, 1);
    QCOMPARE(heard.phases, QList<VoicePhase>{VoicePhase::recording});
    QCOMPARE(voice.phase(), VoicePhase::recording);
}

// The inner block ends the VoiceInput's life after dispose, so dispose is checked separately from
// destruction.
void TestVoiceInput::disposeDeletesTheRecording() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    recognizer->available = false;
    auto recorderOwned = std::make_unique<FakeRecorder>();
    FakeRecorder* recorder = recorderOwned.get();
    TranscriptionServer server;
    QString path;
    {
        VoiceInput voice(recognizer, std::move(recorderOwned));
        voice.setTranscriber(server.transcriber());
        Heard heard;
        awaitTask(voice.start(heard.callbacks()));
        path = recorder->path;
        QVERIFY(QFileInfo::exists(path));
        voice.dispose();
        QCOMPARE(recorder->disposeCalls, 1);
        QVERIFY(!QFileInfo::exists(path));
    }
}

// The recogniser is a shared_ptr held by the test, so it outlives the block and can still fire
// events afterwards.
void TestVoiceInput::disposeWhileListeningCancels() {
    auto recognizer = std::make_shared<FakeRecognizer>();
    {
        VoiceInput voice(recognizer, std::make_unique<FakeRecorder>());
        Heard heard;
        awaitTask(voice.start(heard.callbacks()));
        voice.dispose();
        // Disposing during a listen cancels rather than stops; the test checks no stop count here.
        QCOMPARE(recognizer->cancelCalls, 1);
    }
    // Events after the voice input is gone reach nobody.
    recognizer->result(u"迟到的结果"_s, true);
    // The test has no assertion after this point; it passes when these late events complete.
    recognizer->status(u"done"_s);
}

// readRecording returns the file's bytes and deletes the file. A second read of the now-missing
// path throws StateError.
void TestVoiceInput::readRecordingDeletesTheFile() {
    const QString path = m_dir.filePath(u"tavrin-voice-1.m4a"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
    }
    QCOMPARE(awaitTask(readRecording(path)), QByteArray("abc"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(readRecording(path)));
}

// The name is the temp folder, the prefix, the current epoch milliseconds, then ".m4a". The mid()
// length drops the 4 characters of ".m4a": with a 13-digit stamp the path is prefix.size() + 17
// long, and mid(prefix.size(), 13) yields the stamp.
void TestVoiceInput::recordingPathShape() {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString path = awaitTask(recordingPath());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QString prefix = QDir::tempPath() + u"/tavrin-voice-"_s;
    QVERIFY(path.startsWith(prefix));
    QVERIFY(path.endsWith(u".m4a"_s));
    bool ok = false;
    const qint64 ms = path.mid(prefix.size(), path.size() - prefix.size() - 4).toLongLong(&ok);
    QVERIFY(ok);
    // The stamp must fall between the clock readings taken before and after the call.
    QVERIFY(ms >= before && ms <= after);

    // The first create succeeds on a fresh path; the second must throw for a path that already
    // exists.
    createRecordingFile(path);
    QVERIFY_THROWS_EXCEPTION(StateError, createRecordingFile(path)); // never reused or followed
    // discardRecording removes the file that createRecordingFile made.
    discardRecording(path);
    QVERIFY(!QFileInfo::exists(path));
}

} // namespace tavrin

// QTEST_MAIN provides main and runs the private slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tavrin::TestVoiceInput)
#include "tst_voice_input.moc"
