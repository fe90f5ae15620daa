#pragma once

#include "providers/chat_provider.h"

#include <QStringList>

namespace tavrin {

inline const QString kModelsPath = QStringLiteral("/models");
inline const QString kTranscriptionsPath = QStringLiteral("/audio/transcriptions");
inline constexpr std::chrono::seconds kListModelsLimit{15};
inline constexpr std::chrono::seconds kTranscriptionLimit{60};
inline const QString kTranscriptionLanguage = QStringLiteral("zh");
inline const QString kTranscriptionResponseFormat = QStringLiteral("json");
inline const QString kFallbackMimeType = QStringLiteral("application/octet-stream");

// The model names an endpoint offers (GET <baseUrl>/models), without repeats and sorted by UTF-16 code units.
// Uses an HTTP client of its own for the one call. Throws ProviderException. timeLimit is there for tests; callers
// keep the 15 s.
QCoro::Task<QStringList> listModels(ProviderConfig config, std::chrono::milliseconds timeLimit = kListModelsLimit);

// The text of a voice clip, through an OpenAI-compatible POST <baseUrl>/audio/transcriptions (multipart form with
// the fields model, language, response_format and the file part "file"). Uses an HTTP client of its own for the one
// call. Throws ProviderException; an Anthropic configuration fails before any request.
// Sending the request (until the answer's headers) and reading the answer's body each have timeLimit, which is
// there for tests; callers keep the 60 s.
QCoro::Task<QString> transcribeAudio(ProviderConfig config, QByteArray audio, QString filename, QString mimeType,
                                     QString model, std::chrono::milliseconds timeLimit = kTranscriptionLimit);

} // namespace tavrin
