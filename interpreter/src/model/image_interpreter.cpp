/*
 * Reads transactions from pictures with a vision-capable chat provider. The prompt is the sentence
 * interpreter's system prompt with a vision suffix, and the reply goes through the same JSON
 * parser. Only create proposals are kept, with their confidence scaled down and capped. interpret
 * hands copies of the provider, timeout and inputs to a free coroutine, so the call does not
 * depend on the interpreter staying alive.
 */
#include "interpreter/model/image_interpreter.h"

#include "common/errors.h"
#include "providers/provider_tools.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Runs one call; owns copies of everything it uses, so the interpreter may go away meanwhile.
QCoro::Task<InterpretResult> run(std::shared_ptr<ChatProvider> provider, std::chrono::milliseconds timeout,
                                 QList<ImageInput> images, InterpretContext context, Redactor redact) {
    if (redact) {
        // Only the ledger texts of the prompt are masked; the pictures are sent unchanged.
        context = redactedContext(context, redact);
    }
    const QString system = LLMInterpreter::buildSystemPrompt(context) + kVisionPromptSuffix;
    const ChatResult reply =
        co_await provider->completeWithImages(std::move(images), system, kVisionUserText, timeout, true);
    const std::optional<Json> json = extractJsonObject(reply.content);
    if (!json) {
        // A reply with no JSON object fails the whole call, and the message carries the full
        // reply.
        throw ProviderException(kMsgVisionNoJson + reply.content);
    }
    // Parsing resolves names against the same context the prompt was built from, masked when a
    // redactor was given.
    const InterpretResult read = LLMInterpreter::parseModelJson(*json, context, reply.model, kVisionInterpreterName);

    InterpretResult result;
    // Only new transactions come from a picture: an edit or void read from one would make an empty create draft.
    if (read.intent == Intent::proposeTransactions) {
        for (const DraftCandidate& c : read.drafts) {
            DraftCandidate scaled = c;
            // Example: 0.9 × 0.8 gives 0.72; any result is clamped to [0, 0.9].
            scaled.confidence = std::clamp(c.confidence * kVisionConfidenceFactor, 0.0, kVisionMaxConfidence);
            result.drafts.append(std::move(scaled));
        }
    }
    // The intent follows the drafts: no candidates, including any answer of another intent, reads
    // as chat.
    result.intent = result.drafts.isEmpty() ? Intent::chat : Intent::proposeTransactions;
    result.interpreter = kVisionInterpreterName;
    result.modelUsed = reply.model;
    result.degraded = false;
    // The parser's notes, such as amounts it could not read, are kept.
    result.notes = read.notes;
    co_return result;
}

} // namespace

VisionInterpreter::VisionInterpreter(std::shared_ptr<ChatProvider> provider, std::chrono::milliseconds timeout)
    : m_provider(std::move(provider)), m_timeout(timeout) {
    if (!m_provider) {
        throw ArgumentError(u"an image interpreter needs a chat provider"_s, u"provider"_s);
    }
}

QCoro::Task<InterpretResult> VisionInterpreter::interpret(const QList<ImageInput>& images,
                                                          const InterpretContext& context,
                                                          const Redactor& redact) const {
    return run(m_provider, m_timeout, images, context, redact);
}

} // namespace tavrin
