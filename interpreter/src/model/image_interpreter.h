#pragma once

#include "interpreter/interpret_types.h"
#include "interpreter/model/model_interpreter.h"
#include "providers/chat_provider.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace tavrin {

// Name of the image interpreter in results.
inline const QString kVisionInterpreterName = QStringLiteral("vision");

// Time limit of one model call for pictures.
inline constexpr std::chrono::milliseconds kVisionTimeout{60000};

// Appended to the sentence prompt for pictures, and the user text sent with them.
inline const QString kVisionPromptSuffix =
    QStringLiteral("\n现在输入的是支付截图、账单截图或小票照片。识别其中的每一笔交易，intent 固定为 "
                   "propose_transactions。\n看不清的金额不要猜，填 null；日期看不到就用当前时间；商户名照抄图片上的。");
inline const QString kVisionUserText = QStringLiteral("识别图中交易，输出 JSON。");
// Failure of a reply without a JSON object (followed by the whole reply).
inline const QString kMsgVisionNoJson = QStringLiteral("vision: model did not return JSON: ");

// A picture's candidates are trusted less than a sentence's: their confidence is scaled and capped.
inline constexpr double kVisionConfidenceFactor = 0.8;
inline constexpr double kVisionMaxConfidence = 0.9;

// Reads receipts and payment screenshots with a vision-capable model: every transaction the pictures show becomes
// a create candidate. Immutable; calls may overlap.
class VisionInterpreter {
public:
    // provider must not be null (ArgumentError otherwise).
    explicit VisionInterpreter(std::shared_ptr<ChatProvider> provider,
                               std::chrono::milliseconds timeout = kVisionTimeout);

    const std::shared_ptr<ChatProvider>& provider() const noexcept { return m_provider; }
    std::chrono::milliseconds timeout() const noexcept { return m_timeout; }

    // Intent proposeTransactions with the candidates found, or chat with none (also when the model answered with
    // any other intent: a picture never proposes an edit or a question). When redact is given, the ledger texts
    // of the prompt pass through it (see redactedContext). Fails like LLMInterpreter::interpret, with
    // "vision: model did not return JSON: <reply>" for a reply without JSON.
    QCoro::Task<InterpretResult> interpret(const QList<ImageInput>& images, const InterpretContext& context,
                                           const Redactor& redact = {}) const;

private:
    std::shared_ptr<ChatProvider> m_provider;
    std::chrono::milliseconds m_timeout;
};

} // namespace tavrin
