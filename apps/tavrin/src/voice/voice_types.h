#pragma once

#include "common/errors.h"

#include <QString>

namespace tavrin {

// The ways voice input can turn speech into text, in the order they are tried.
enum class VoiceEngine {
    system, // the system's speech recognition
    intent, // the system's speech dialog (not offered on the desktop)
    cloud,  // recording a clip and having it transcribed by the model endpoint
};

enum class VoicePhase { idle, listening, recording, transcribing };

// "system", "intent", "cloud": also the keys of VoiceInput::diagnostics().
QString voiceEngineName(VoiceEngine engine);
// "系统语音识别", "系统语音弹窗", "云端转写".
QString voiceEngineLabel(VoiceEngine engine);
// "VoiceEngine.system", ...
QString voiceEngineToString(VoiceEngine engine);
// "idle", "listening", "recording", "transcribing".
QString voicePhaseName(VoicePhase phase);
// "VoicePhase.idle", ...
QString voicePhaseToString(VoicePhase phase);

// Voice input could not start; the message is meant for the user.
class VoiceUnavailable : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("VoiceUnavailable"); }
};

// The texts of voice input, shared by the code, the conversation page and the tests.
namespace VoiceText {
inline const QString engineSystem = QStringLiteral("系统语音识别");
inline const QString engineIntent = QStringLiteral("系统语音弹窗");
inline const QString engineCloud = QStringLiteral("云端转写");
inline const QString engineTypePrefix = QStringLiteral("VoiceEngine.");
inline const QString phaseTypePrefix = QStringLiteral("VoicePhase.");

// A reason line is the engine's label, this, and the reason; the lines are joined by reasonSeparator.
inline const QString reasonLabelSeparator = QStringLiteral("：");
inline const QString reasonSeparator = QStringLiteral("；");
inline const QString noEngineAtAll = QStringLiteral("这台设备没有可用的语音识别");

inline const QString noTranscriber = QStringLiteral("没配「语音转写模型」");
inline const QString noRecognitionServiceDiagnostic = QStringLiteral("系统没有语音识别服务（initialize=false）");
inline const QString noRecognitionService = QStringLiteral("系统没有语音识别服务");
inline const QString listening = QStringLiteral("在听");
inline const QString listenDidNotStartDiagnostic = QStringLiteral("系统识别没有开始听（listen 未启动）");
inline const QString listenDidNotStart = QStringLiteral("系统识别没有开始听");
// "开始 800ms 后被系统结束（done），没有任何识别结果"
inline const QString endedEarlyPrefix = QStringLiteral("开始 ");
inline const QString endedEarlyMiddle = QStringLiteral("ms 后被系统结束（");
inline const QString endedEarlySuffix = QStringLiteral("），没有任何识别结果");
inline const QString endedImmediately = QStringLiteral("ended-immediately");
inline const QString notHeard = QStringLiteral("没听清，再说一遍");
inline const QString recognizerErrorPrefix = QStringLiteral("系统识别报错 ");
// "系统语音识别不可用（ended-immediately），已切到云端转写"
inline const QString fallbackPrefix = QStringLiteral("系统语音识别不可用（");
inline const QString fallbackMiddle = QStringLiteral("），已切到");
inline const QString noMicrophone = QStringLiteral("没有麦克风权限");
inline const QString recording = QStringLiteral("录音中");

// Statuses of the recogniser that end a listening run.
inline const QString statusDone = QStringLiteral("done");
inline const QString statusNotListening = QStringLiteral("notListening");
// Errors of the recogniser that only mean nothing was heard.
inline const QString errorNoMatch = QStringLiteral("error_no_match");
inline const QString errorNoSpeech = QStringLiteral("no-speech");
inline const QString errorSpeechTimeout = QStringLiteral("error_speech_timeout");

// The recording file: QDir::tempPath() + filePrefix + epoch milliseconds + fileSuffix. It is sent under
// uploadName as uploadMediaType.
inline const QString filePrefix = QStringLiteral("/tavrin-voice-");
inline const QString fileSuffix = QStringLiteral(".m4a");
inline const QString uploadName = QStringLiteral("voice.m4a");
inline const QString uploadMediaType = QStringLiteral("audio/mp4");

// Recogniser locales whose id, in lower case, starts with this are preferred.
inline const QString chineseLocalePrefix = QStringLiteral("zh");
} // namespace VoiceText

} // namespace tavrin
