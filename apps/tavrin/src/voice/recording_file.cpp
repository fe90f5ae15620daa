/*
 * Handles the temporary file a voice clip is recorded into: naming it, creating it exclusively for
 * the owner, reading it back and deleting it. readRecording deletes the file whether or not the
 * read succeeds, and discardRecording tolerates a missing or empty path, so callers can clear up
 * without checking first.
 */
#include "tavrin/voice/recording_file.h"

#include "common/errors.h"
#include "tavrin/voice/voice_types.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tavrin {

QCoro::Task<QString> recordingPath() {
    // Two calls within the same millisecond give the same path; createRecordingFile then refuses
    // the second.
    co_return QDir::tempPath() + VoiceText::filePrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) +
        VoiceText::fileSuffix;
}

void createRecordingFile(const QString& path) {
    QFile file(path);
    // NewOnly fails when anything already exists at the path; QFile closes on leaving scope, so
    // the file stays empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw StateError(u"cannot create the recording file "_s + path + u": "_s + file.errorString());
    }
}

QCoro::Task<QByteArray> readRecording(QString path) {
    QFile file(path);
    // Open and read errors are collected rather than thrown, so the file is deleted first.
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray bytes;
    QString failure;
    if (opened) {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            failure = file.errorString();
        }
        file.close();
    } else {
        failure = file.errorString();
    }
    discardRecording(path);
    if (!opened || !failure.isEmpty()) {
        throw StateError(u"cannot read the recording "_s + path + u": "_s + failure);
    }
    co_return bytes;
}

void discardRecording(const std::optional<QString>& path) {
    if (!path || path->isEmpty()) {
        return;
    }
    const QFileInfo info(*path);
    // exists() follows links and is false for a dangling one, so isSymLink is checked too;
    // QFile::remove then deletes the link itself.
    if (info.exists() || info.isSymLink()) {
        QFile::remove(*path);
    }
}

} // namespace tavrin
