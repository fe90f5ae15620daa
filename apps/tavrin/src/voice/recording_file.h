#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// The smallest recording worth transcribing; a shorter one holds no speech.
inline constexpr qsizetype kMinRecordingBytes = 2000;

// A new recording path: QDir::tempPath(), "/tavrin-voice-", the current epoch milliseconds and ".m4a".
QCoro::Task<QString> recordingPath();

// Creates the empty file at path, exclusively (an existing file or link there is an error) and readable by the
// owner only, so that the recording can neither be redirected nor read by others. StateError when it cannot.
void createRecordingFile(const QString& path);

// The file's bytes; the file is deleted afterwards, also when reading fails (the failure, a StateError, then
// propagates).
QCoro::Task<QByteArray> readRecording(QString path);

// Deletes the recording at path when it exists.
void discardRecording(const std::optional<QString>& path);

} // namespace tavrin
