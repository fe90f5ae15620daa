// The conversation road of the application state: a sentence answered at once or interpreted into drafts or a query
// result, and a picture read into drafts.

#include "tavrin/app_state.h"

#include "common/async.h"
#include "providers/provider_tools.h"
#include "tavrin/builtin_answers.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The draft input of one candidate, by its payload's "kind": an update or a void of the target transaction, else a
// create. No event fingerprint and no duplicate dropping: conversation drafts get no duplicate test.
DraftInput conversationInput(const DraftCandidate& candidate) {
    DraftInput input;
    input.confidence = candidate.confidence;
    const Json& payload = candidate.payload;
    const std::optional<QString> kind = jsonTextOrNone(payload, AppText::kindKey);
    if (kind == AppText::updateKind) {
        input.kind = DraftKind::update;
        input.targetTransactionId = jsonTextOrNone(payload, AppText::targetKey);
        input.payload = payload;
        input.payload.erase(AppText::kindKey);
        input.payload.erase(AppText::targetKey);
    } else if (kind == AppText::voidKind) {
        input.kind = DraftKind::void_;
        input.targetTransactionId = jsonTextOrNone(payload, AppText::targetKey);
        const auto reason = payload.find(AppText::reasonKey);
        input.payload = Json{{AppText::reasonKey, reason != payload.end() ? *reason : Json(nullptr)}};
    } else {
        input.kind = DraftKind::create;
        input.payload = payload;
    }
    return input;
}

// "识别到" + what was meant + "，但没定位到目标交易".
QString noTargetAnswer(Intent intent) {
    const QString what = intent == Intent::proposeUpdate ? AppText::recognizedUpdate
                         : intent == Intent::proposeVoid ? AppText::recognizedVoid
                                                         : AppText::recognizedCreate;
    return AppText::recognizedPrefix + what + AppText::noTargetSuffix;
}

} // namespace

// A sentence with a built-in answer returns here, before any context is built or interpreter
// called. Its answer travels in the error field next to an empty chat result.
QCoro::Task<SayResult> AppState::say(QString text) {
    const LifetimeGuard alive(this);
    const BuiltinAnswerContext answerContext{today(),
                                             [this](const std::optional<QString>& id) { return categoryName(id); }};
    if (auto answer = builtinAnswer(text, m_ledger, answerContext)) {
        co_return SayResult{{}, std::move(answer), std::nullopt, InterpretResult::emptyChat()};
    }

    const InterpretContext ctx = context();
    // apply() may swap m_interpreter while the interpretation is awaited; this copy keeps the
    // interpreter that started the call alive until it ends.
    const std::shared_ptr<const HybridInterpreter> interpreter = m_interpreter; // kept for the whole call
    Redactor redact;
    // Without the redact setting the Redactor stays empty and the text is passed to the
    // interpreter unredacted.
    if (m_settings.redact) {
        redact = [](QStringView t) { return redactForModel(t); };
    }
    auto interpreting = interpreter->interpret(text, ctx, redact);
    // The ledger may have changed meanwhile: the drafts are proposed against the ledger of this moment.
    InterpretResult result = co_await alive(std::move(interpreting));

    // Only a query does more work here; chat returns the result as it is, and the three propose
    // intents fall through to the draft building below.
    switch (result.intent) {
    case Intent::chat:
        co_return SayResult{{}, std::nullopt, std::nullopt, std::move(result)};
    case Intent::query: {
        try {
            // A query intent without a query body is thrown as a FormatError, so it reaches the
            // same soft failure reply as a query that does not parse.
            if (!result.query) {
                throw FormatError(AppText::queryMissing);
            }
            QueryResult answer = m_queryEngine.run(QueryDsl::fromJson(*result.query));
            co_return SayResult{{}, std::nullopt, std::move(answer), std::move(result)};
        } catch (const FormatError& e) {
            // The failure becomes the reply text (the prefix, then the error's message), and the
            // interpret result is still returned.
            co_return SayResult{{}, AppText::queryFailedPrefix + e.message(), std::nullopt, std::move(result)};
        }
    }
    case Intent::proposeTransactions:
    case Intent::proposeUpdate:
    case Intent::proposeVoid:
        break;
    }

    // Each candidate becomes a draft input by its payload's kind. An interpreter that proposed
    // nothing still leaves the list empty.
    QList<DraftInput> inputs;
    for (const DraftCandidate& candidate : result.drafts) {
        inputs.append(conversationInput(candidate));
    }
    // With no candidates nothing is proposed and nothing is announced; the reply names what was
    // meant, e.g. an update with no drafts gets the recognised-update wording.
    if (inputs.isEmpty()) {
        co_return SayResult{{}, noTargetAnswer(result.intent), std::nullopt, std::move(result)};
    }
    // The drafts are marked as coming from chat, credited to the interpreter named in the result
    // and to the model it used.
    QList<Draft> drafts =
        m_ledger.propose(inputs, Source::chat, Actor::interpreter, result.interpreter, result.modelUsed);
    notifyListeners();
    co_return SayResult{std::move(drafts), std::nullopt, std::nullopt, std::move(result)};
}

QCoro::Task<SayImageResult> AppState::sayImage(QByteArray bytes, QString mediaType) {
    const LifetimeGuard alive(this);
    // As in say, the local copy keeps this vision interpreter alive even if apply() replaces or
    // clears it during the await.
    const std::shared_ptr<const VisionInterpreter> vision = m_visionInterpreter; // kept for the whole call
    SayImageResult answer;
    // With no model configured there is no vision interpreter, so the call ends at once with an
    // error and no model is asked.
    if (!vision) {
        answer.error = AppText::imageNeedsModel;
        co_return answer;
    }
    QString failure;
    try {
        const InterpretContext ctx = context();
        QList<ImageInput> images;
        images.append(ImageInput{bytes, mediaType});
        auto reading = vision->interpret(images, ctx);
        const InterpretResult result = co_await alive(std::move(reading));
        answer.modelUsed = result.modelUsed;
        // modelUsed is already set here, so even a picture that yields nothing reports which model
        // read it.
        if (result.drafts.isEmpty()) {
            answer.error = AppText::imageNothingFound;
            co_return answer;
        }
        QList<DraftInput> inputs;
        for (const DraftCandidate& candidate : result.drafts) {
            // Every picture candidate is proposed as a create, whatever its payload says; there is
            // no kind dispatch as in conversationInput.
            DraftInput input;
            input.kind = DraftKind::create;
            input.payload = candidate.payload;
            input.confidence = candidate.confidence;
            inputs.append(std::move(input));
        }
        answer.drafts =
            m_ledger.propose(inputs, Source::screenshot, Actor::interpreter, kVisionInterpreterName, result.modelUsed);
        notifyListeners();
        co_return answer;
    } catch (const UnsupportedOperationError&) {
        failure = AppText::imageUnsupported;
    } catch (const ProviderException& e) {
        failure = AppText::imageModelErrorPrefix + e.message();
    }
    // This answer is built fresh, so its modelUsed is none even when the model had answered before
    // the failure.
    co_return SayImageResult{{}, failure, std::nullopt};
}

} // namespace tavrin
