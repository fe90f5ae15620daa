#pragma once

// A recorder for tests that "records" a given clip. Like a real muxer it finishes the file only some time after
// stop was asked for: half of the clip is in the file at once, the rest 100 ms later.

#include "common/errors.h"
#include "tavrin/voice/audio_recorder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace tavrin::test {

class FakeRecorder : public AudioRecorder {
public:
    QCoro::Task<bool> hasPermission() override {
        if (permissionThrows) {
            throw StateError(QStringLiteral("permission service gone"));
        }
        co_return permission;
    }
    QCoro::Task<void> start(RecordingSettings recordingSettings, QString recordingPath) override {
        ++startCalls;
        settings = recordingSettings;
        path = recordingPath;
        pathExistedAtStart = QFileInfo::exists(recordingPath);
        permissionsAtStart = QFileInfo(recordingPath).permissions();
        if (failStart) {
            throw StateError(QStringLiteral("device busy"));
        }
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override {
        ++stopCalls;
        if (recordNothing) {
            co_return std::nullopt;
        }
        const QString target = path;
        {
            QFile file(target);
            file.open(QIODevice::WriteOnly);
            file.write(clip.left(clip.size() / 2));
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (failStop) {
            throw StateError(QStringLiteral("encoder failed"));
        }
        QFile file(target);
        file.open(QIODevice::Append);
        file.write(clip.mid(clip.size() / 2));
        co_return target;
    }
    void dispose() override { ++disposeCalls; }

    bool permission = true;
    bool permissionThrows = false;
    bool failStart = false;
    bool failStop = false;
    bool recordNothing = false;
    QByteArray clip;
    int startCalls = 0;
    int stopCalls = 0;
    int disposeCalls = 0;
    QString path;
    bool pathExistedAtStart = false;
    QFileDevice::Permissions permissionsAtStart;
    RecordingSettings settings;
};

} // namespace tavrin::test
