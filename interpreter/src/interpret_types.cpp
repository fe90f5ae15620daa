/*
 * Implements the helpers of the interpreter data types: the local wall clock of a context, the
 * lookup of the fallback "other" category, the intent names, and the JSON forms of drafts, target
 * hints and results.
 */
#include "interpreter/interpret_types.h"

namespace tavrin {

QDateTime InterpretContext::wallNow() const {
    // Example: now at 16:00 UTC with offset +480 becomes 00:00 of the next day.
    QDateTime wall = now.toUTC().addSecs(static_cast<qint64>(tzOffsetMinutes) * 60);
    // Flagging the value UTC keeps later reads of it from shifting the fields by the machine's own
    // zone.
    wall.setTimeSpec(Qt::UTC);
    return wall;
}

std::optional<QString> InterpretContext::fallbackCategoryId(const QString& type) const {
    // Any type other than income, including an unknown one, looks for the expense "other" id.
    const QString& otherId = type == kTypeIncome ? kOtherIncomeCategoryId : kOtherExpenseCategoryId;
    // Two passes: an exact id match wins over a name match, wherever each sits in the list.
    for (const CategoryRef& c : categories) {
        if (c.type == type && c.id == otherId) {
            return c.id;
        }
    }
    for (const CategoryRef& c : categories) {
        // The name match counts only top-level categories of the same type; the Latin name is
        // compared without case, the other name exactly.
        if (c.type == type && !c.parentId.has_value() &&
            (c.name == kOtherCategoryName || c.name.toLower() == kOtherCategoryNameLatin)) {
            return c.id;
        }
    }
    return std::nullopt;
}

QString intentName(Intent intent) {
    switch (intent) {
    case Intent::proposeTransactions:
        return QStringLiteral("proposeTransactions");
    case Intent::query:
        return QStringLiteral("query");
    case Intent::proposeUpdate:
        return QStringLiteral("proposeUpdate");
    case Intent::proposeVoid:
        return QStringLiteral("proposeVoid");
    case Intent::chat:
        return QStringLiteral("chat");
    }
    // Reached only for a value outside the enumerators, which reads as chat.
    return QStringLiteral("chat");
}

QString intentToString(Intent intent) {
    return QStringLiteral("Intent.") + intentName(intent);
}

namespace {

Json stringList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) {
        out.push_back(toStd(s));
    }
    return out;
}

} // namespace

Json DraftCandidate::toJson() const {
    Json out = Json::object();
    out["payload"] = payload;
    out["confidence"] = confidence;
    out["missing"] = stringList(missing);
    out["notes"] = stringList(notes);
    return out;
}

Json TargetHint::toJson() const {
    Json out = Json::object();
    out["transaction_id"] = jsonOrNull(transactionId);
    out["amount_minor"] = amountMinor ? Json(*amountMinor) : Json(nullptr);
    out["local_date"] = jsonOrNull(localDate);
    out["most_recent"] = mostRecent;
    return out;
}

bool InterpretResult::requiresConfirmation() const {
    // Derived from intent alone, so it cannot disagree with the intent it is written beside.
    return intent != Intent::query && intent != Intent::chat;
}

Json InterpretResult::toJson() const {
    Json out = Json::object();
    out["intent"] = toStd(intentName(intent));
    Json list = Json::array();
    for (const DraftCandidate& d : drafts) {
        list.push_back(d.toJson());
    }
    out["drafts"] = std::move(list);
    // query, target and patch are left out when unset, while model_used is always written, as null
    // when unset.
    if (query) {
        out["query"] = *query;
    }
    if (target) {
        out["target"] = target->toJson();
    }
    if (patch) {
        out["patch"] = *patch;
    }
    out["interpreter"] = toStd(interpreter);
    out["model_used"] = jsonOrNull(modelUsed);
    out["degraded"] = degraded;
    out["requires_confirmation"] = requiresConfirmation();
    if (!notes.isEmpty()) {
        out["notes"] = stringList(notes);
    }
    return out;
}

const InterpretResult& InterpretResult::emptyChat() {
    // A function-local static, built once on first use and shared; callers must copy it to change
    // anything.
    static const InterpretResult empty{};
    return empty;
}

} // namespace tavrin
