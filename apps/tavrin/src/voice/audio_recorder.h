#pragma once

#include "common/async.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace tavrin {

// How a voice clip is recorded: AAC-LC in an MPEG-4 file, one channel, with the signal left as the microphone
// gives it (no automatic gain, echo cancellation or noise suppression).
struct RecordingSettings {
    int bitRate = 64000;
    int sampleRate = 16000;
    int channelCount = 1;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;

    bool operator==(const RecordingSettings&) const = default;
};

// An audio recorder for voice clips.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    // Whether the microphone may be used. May throw when asking fails.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into the file at path (already created, empty). Throws when recording cannot start.
    virtual QCoro::Task<void> start(RecordingSettings settings, QString path) = 0;
    // Ends the recording and waits until the file is completely written and closed: the path of the recorded
    // file, none when nothing was recorded. Throws when the recording failed.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Ends any recording at once and lets go of the microphone, without waiting.
    virtual void dispose() = 0;
};

// Records through Qt Multimedia (QMediaRecorder over the default audio input). On the desktop the permission is
// the presence of an audio input: Qt 6.4 has no permission request, and without an input nothing can record.
class MediaAudioRecorder : public AudioRecorder {
public:
    // How long start waits for the recorder to begin and stop waits for the file to be finished.
    static constexpr std::chrono::milliseconds kStartLimit{5000};
    static constexpr std::chrono::milliseconds kFinishLimit{10000};

    MediaAudioRecorder();
    ~MediaAudioRecorder() override;

    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(RecordingSettings settings, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void dispose() override;

private:
    // The Qt objects of the current recording; shared with the coroutines waiting on them, so that they outlive
    // a recorder that goes away while a start or stop still waits.
    struct Parts;
    std::shared_ptr<Parts> m_parts;
    std::optional<QString> m_path;
    // Ends a start still waiting for the recorder when this goes (last member: it ends first).
    Lifetime m_lifetime;
};

} // namespace tavrin
