#pragma once

#include "interpreter/interpret_types.h"
#include "interpreter/model/model_interpreter.h"
#include "interpreter/rule/rule_interpreter.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

// Name of the hybrid interpreter in results.
inline const QString kHybridInterpreterName = QStringLiteral("hybrid");

// The rule confidence at which the rules alone are trusted.
inline constexpr double kRuleConfidenceThreshold = 0.8;

// Notes of the hybrid interpreter. The conversation page looks for the first one to tell "no model" apart from
// "model failed".
inline const QString kNoteNoModelConfigured = QStringLiteral("no model configured");
inline const QString kNoteModelUnavailable = QStringLiteral("model unavailable: "); // + the provider's message
inline const QString kNoteModelError = QStringLiteral("model error: ");             // + the error's text
inline const QString kNoteModelSaidChat = QStringLiteral("model said chat, rule found amounts");
// "amount cross-check failed: text={2800} model={3600}"
inline const QString kNoteCrossCheckText = QStringLiteral("amount cross-check failed: text=");
inline const QString kNoteCrossCheckModel = QStringLiteral(" model=");
// Added to each draft of a model answer whose amounts the sentence does not hold.
inline const QString kNoteAmountNotInText = QStringLiteral("amount not found in text");
// Confidence factor of those drafts.
inline constexpr double kCrossCheckFactor = 0.6;

// Decides whether the rules are enough for a sentence or the model must be asked, asks it, and merges the two
// answers. Whatever goes wrong on the model's side, the caller gets the rule result marked degraded with a note
// saying why. Immutable and cheap to copy; calls may overlap.
class HybridInterpreter {
public:
    // Without llm, every result is the rule result marked "no model configured".
    explicit HybridInterpreter(std::shared_ptr<const RuleInterpreter> rule = std::make_shared<RuleInterpreter>(),
                               std::shared_ptr<const LLMInterpreter> llm = nullptr,
                               double threshold = kRuleConfidenceThreshold);

    const std::shared_ptr<const RuleInterpreter>& rule() const noexcept { return m_rule; }
    const std::shared_ptr<const LLMInterpreter>& llm() const noexcept { return m_llm; }
    double threshold() const noexcept { return m_threshold; }

    // Interprets a sentence. redact, when given, masks personal data in what the model sees (the sentence and the
    // ledger texts of the prompt); the merge still reads the sentence as the user wrote it. No failure of the
    // model side escapes; each becomes a degraded rule result. Every result names the interpreter "hybrid".
    QCoro::Task<InterpretResult> interpret(const QString& text, const InterpretContext& context,
                                           const Redactor& redact = {}) const;

private:
    friend class TestHybridInterpreter;

    static QCoro::Task<InterpretResult> run(HybridInterpreter self, QString text, InterpretContext context,
                                            Redactor redact);

    // True when the rule result can be returned without asking the model.
    bool ruleIsEnough(const InterpretResult& rule) const;

    // The result under the hybrid's name, without a model, with the given flag and the note appended.
    static InterpretResult asHybrid(const InterpretResult& result, bool degraded = false,
                                    const std::optional<QString>& note = std::nullopt);

    // The model's answer, its amounts checked against the sentence's and the gaps of its drafts filled from the
    // rule drafts.
    static InterpretResult merge(const QString& text, const InterpretResult& rule, const InterpretResult& model,
                                 const InterpretContext& context);

    std::shared_ptr<const RuleInterpreter> m_rule;
    std::shared_ptr<const LLMInterpreter> m_llm;
    double m_threshold;
};

} // namespace tavrin
