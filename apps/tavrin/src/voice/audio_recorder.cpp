/*
 * Records voice clips through Qt Multimedia. start builds a new capture session on the default
 * audio input, sets AAC in MPEG-4 with the given rates, calls record and polls until the recorder
 * is recording or has failed. stop takes the current session, stops it and polls until the
 * recorder is back in the stopped state before naming the written file. The Qt objects sit in a
 * shared Parts that the polling lambdas also hold, so a waiting coroutine keeps them alive even
 * when m_parts is replaced or dropped. dispose stops and drops the session without waiting, and
 * start calls it first, so only one session exists at a time.
 */
#include "tavrin/voice/audio_recorder.h"

#include "common/async.h"
#include "common/errors.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

#include <QCoro/QCoroTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

// The constructor wires input and recorder into the session; members are destroyed in reverse
// order, so recorder and input go before the session that points at them.
struct MediaAudioRecorder::Parts {
    QMediaCaptureSession session;
    QAudioInput input;
    QMediaRecorder recorder;

    explicit Parts(const QAudioDevice& device) : input(device) {
        session.setAudioInput(&input);
        session.setRecorder(&recorder);
    }
};

namespace {

// With kStartLimit of 5000 ms this gives about 250 checks before start gives up.
constexpr auto kPollStep = 20ms;

// Waits, without blocking the event loop, until done() holds or the limit has passed; true when it holds.
template <typename Done> QCoro::Task<bool> waitUntil(Done done, std::chrono::milliseconds limit) {
    // done() is tested before the limit, so a condition that already holds gives true even with a
    // zero limit; the wait can overrun the limit by up to one poll step.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() >= limit.count()) {
            co_return false;
        }
        co_await QCoro::sleepFor(kPollStep);
    }
    co_return true;
}

// Any error counts, whatever state the recorder is in.
bool failed(const QMediaRecorder& recorder) {
    return recorder.error() != QMediaRecorder::NoError;
}

} // namespace

MediaAudioRecorder::MediaAudioRecorder() = default;

// Stops any recording without waiting for the file to be finished.
MediaAudioRecorder::~MediaAudioRecorder() {
    dispose();
}

QCoro::Task<bool> MediaAudioRecorder::hasPermission() {
    // Any audio input at all counts as permission; nothing here throws.
    co_return !QMediaDevices::audioInputs().isEmpty();
}

QCoro::Task<void> MediaAudioRecorder::start(RecordingSettings settings, QString path) {
    const LifetimeGuard alive(m_lifetime);
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // Checked before dispose, so a start that fails for lack of an input leaves a running
    // recording untouched.
    if (device.isNull()) {
        throw StateError(u"no audio input"_s);
    }
    dispose();
    // Kept in a local as well, so the checks below still reach this session if another start or
    // dispose replaces m_parts during the wait.
    auto parts = std::make_shared<Parts>(device);
    m_parts = parts;
    m_path = path;
    QMediaRecorder& recorder = parts->recorder;
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder.setMediaFormat(format);
    recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    recorder.setAudioBitRate(settings.bitRate);
    recorder.setAudioSampleRate(settings.sampleRate);
    recorder.setAudioChannelCount(settings.channelCount);
    // Qt Multimedia applies no automatic gain, echo cancellation or noise suppression to a recording.
    recorder.setOutputLocation(QUrl::fromLocalFile(path));
    // record returns at once; the state change arrives through the event loop, which is why it is
    // polled.
    recorder.record();
    auto starting = waitUntil(
        [parts] {
            return parts->recorder.recorderState() == QMediaRecorder::RecordingState || failed(parts->recorder);
        },
        kStartLimit);
    const bool started = co_await alive(std::move(starting));
    // A wait that ended because of an error still reports started, so failed is checked again.
    if (!started || failed(parts->recorder)) {
        const QString reason = parts->recorder.errorString();
        parts->recorder.stop();
        // Cleared only while the members still belong to this session; a later start may own them
        // by now.
        if (m_parts == parts) {
            m_parts.reset();
            m_path.reset();
        }
        // An empty Qt message is replaced by a fixed one.
        throw StateError(reason.isEmpty() ? u"the recorder did not start"_s : reason);
    }
}

QCoro::Task<std::optional<QString>> MediaAudioRecorder::stop() {
    // Both members are taken before waiting, so a second stop or a dispose during the wait finds
    // nothing and returns none.
    const std::shared_ptr<Parts> parts = std::exchange(m_parts, nullptr);
    const std::optional<QString> path = std::exchange(m_path, std::nullopt);
    if (!parts) {
        co_return std::nullopt;
    }
    parts->recorder.stop();
    // The file is complete only once the recorder is back in the stopped state: the muxer writes the index of the
    // MPEG-4 file last.
    auto finishing =
        waitUntil([parts] { return parts->recorder.recorderState() == QMediaRecorder::StoppedState; }, kFinishLimit);
    const bool finished = co_await finishing;
    if (!finished) {
        throw StateError(u"the recording was not finished in time"_s);
    }
    if (failed(parts->recorder)) {
        throw StateError(parts->recorder.errorString());
    }
    // Qt may write somewhere other than the requested path; the requested path is used only when
    // Qt names none, and a file that does not exist gives none.
    QString written = parts->recorder.actualLocation().toLocalFile();
    if (written.isEmpty() && path) {
        written = *path;
    }
    if (written.isEmpty() || !QFileInfo::exists(written)) {
        co_return std::nullopt;
    }
    co_return written;
}

void MediaAudioRecorder::dispose() {
    // With no session this only clears the path.
    if (m_parts) {
        m_parts->recorder.stop();
        m_parts.reset();
    }
    m_path.reset();
}

} // namespace tavrin
