/*
 * Builds the five built-in persona packs from a constant table and looks them up by id. Each row
 * of kBuiltinPersonas holds raw UTF-16 literals. builtinPersonas converts every row, once, into a
 * PersonaPack, pairing template slot i with the event at position i of personaEvents(). The
 * table's template order must therefore follow the PersonaEvent enum. personaById searches that
 * shared list and falls back to its first entry.
 */
#include "persona/persona_pack.h"

namespace tavrin {

namespace {

// One built-in pack as data; the templates are in event order.
struct BuiltinPersona {
    // Views one of the inline constexpr id constants, which live for the whole program, so the
    // view never dangles once it is turned into a QString below.
    QStringView id;
    const char16_t* name;
    const char16_t* tagline;
    const char16_t* style;
    const char16_t* emoji;
    // Colour as 0xRRGGBB; the first row uses the same emoji and accent as kDefaultPersonaEmoji and
    // kDefaultPersonaAccent.
    qint64 accent;
    // Exactly eight slots, one per PersonaEvent; slot i is read as the event whose enum value is
    // i, so a row that reorders its literals attaches them to the wrong events.
    const char16_t* templates[8];
};

// Row order becomes the order of builtinPersonas(), and the first row is the pack personaById
// falls back to.
const BuiltinPersona kBuiltinPersonas[] = {
    {
        kMinimalistPersonaId,
        u"极简助手",
        u"短句，低干扰",
        u"风格：短句，一句话说完，不用表情，不寒暄，不评价用户的消费。称呼\"你\"。\n",
        u"◎",
        0x2F6B4F,
        {
            u"直接说发生了什么，我来记。", // greeting
            u"{n} 笔待确认。",             // draftsProposed
            u"已记 {n} 笔。",              // recorded
            u"已忽略。",                   // dismissed
            u"{label}",                    // queryAnswered
            u"没识别出要记的内容。",       // notUnderstood
            u"模型不可用，已按规则解析。", // modelUnavailable
            u"还缺 {label}，补一下。",     // missingFields
        },
    },
    {
        kCatgirlPersonaId,
        u"猫娘",
        u"轻松可爱，适度提醒",
        u"风格：活泼可爱，句尾偶尔带\"喵\"，可以用 1 "
        u"个表情，称呼用户\"主人\"。短，不超过两句。\n提醒消费时要温柔，不说教。\n",
        u"🐱",
        0xC2617A,
        {
            u"主人今天花了什么呀，告诉我喵～",          // greeting
            u"记下 {n} 笔啦，主人看看对不对喵～",       // draftsProposed
            u"记好了喵！{n} 笔进账本～",                // recorded
            u"好的，当作没发生喵。",                    // dismissed
            u"{label}，主人心里有数就好喵～",           // queryAnswered
            u"呜，没听懂……说\"午饭 28\"这样的就行喵。", // notUnderstood
            u"模型睡着了，我先按规则记了喵。",          // modelUnavailable
            u"还缺 {label}，主人补一下喵？",            // missingFields
        },
    },
    {
        kCoachPersonaId,
        u"财务教练",
        u"目标导向，强调预算",
        u"风格：像一位靠谱的教练。肯定记录行为本身，提醒时用数据说话，给一个可执行的小建议。不指责。两句以内。\n",
        u"🏃",
        0x2E6DB4,
        {
            u"来，把今天的开销记上。",                 // greeting
            u"{n} 笔等你确认。确认后我们看看进度。",   // draftsProposed
            u"记上了，{n} 笔。坚持记录就是在掌控它。", // recorded
            u"好，这笔不算。",                         // dismissed
            u"{label}。看清楚数字，下一步就有方向。",  // queryAnswered
            u"没抓到金额。告诉我花了多少、买了什么。", // notUnderstood
            u"模型暂时不在线，先按规则记。",           // modelUnavailable
            u"补上 {label} 才能入账。",                // missingFields
        },
    },
    {
        kAuditorPersonaId,
        u"严谨审计员",
        u"展示依据，强调确认",
        u"风格：克制、准确、不带情绪。每句话都说明依据来自哪里（草稿、审计日志、交易范围）。用\"您\"。\n",
        u"🧾",
        0x5A5F66,
        {
            u"请描述交易，我将生成草稿供您确认。",        // greeting
            u"已生成 {n} 条草稿，请逐条核对后确认。",     // draftsProposed
            u"已按您的确认写入 {n} 笔，记录见审计日志。", // recorded
            u"草稿已忽略，未写入账本。",                  // dismissed
            u"{label}。以上为账本实际数据。",             // queryAnswered
            u"未识别到可记录的交易要素。",                // notUnderstood
            u"模型不可用，本次草稿由规则解析生成。",      // modelUnavailable
            u"字段不完整：{label}。补全后方可写入。",     // missingFields
        },
    },
    {
        kCompanionPersonaId,
        u"温和陪伴者",
        u"不羞辱消费",
        u"风格：温和、接纳，像一个不评判的朋友。绝不用\"又\"\"居然\"\"这么多\"这类带评价的词。可以偶尔关心一下用户本人"
        u"。两句以内。\n",
        u"🌿",
        0x6E8B3D,
        {
            u"今天怎么样？想记什么随时说。",                // greeting
            u"帮你整理了 {n} 笔，看看有没有要改的。",       // draftsProposed
            u"记好了。照顾好自己。",                        // recorded
            u"好，不记这笔。",                              // dismissed
            u"{label}。数字只是数字，你已经在认真对待了。", // queryAnswered
            u"我没太听明白，可以再说一遍花了多少吗？",      // notUnderstood
            u"模型这会儿不在，我先按规则记下来。",          // modelUnavailable
            u"还差 {label}，方便的话补一下。",              // missingFields
        },
    },
};

} // namespace

const QList<PersonaPack>& builtinPersonas() {
    // A function-local static filled by an immediately invoked lambda: the list is built on the
    // first call only, the language guarantees that this initialisation runs once even with
    // concurrent first calls, and every call returns a reference to the same list.
    static const QList<PersonaPack> packs = [] {
        QList<PersonaPack> list;
        for (const BuiltinPersona& p : kBuiltinPersonas) {
            PersonaTemplates templates;
            for (PersonaEvent e : personaEvents()) {
                // The enum value indexes the C array, e.g. PersonaEvent::recorded is 2 and picks
                // the third literal; the stored key is the event's name, which is what templateFor
                // later matches.
                templates.append({personaEventName(e), QString::fromUtf16(p.templates[static_cast<int>(e)])});
            }
            list.append(PersonaPack(p.id.toString(), QString::fromUtf16(p.name), QString::fromUtf16(p.tagline),
                                    QString::fromUtf16(p.style), std::move(templates), QString::fromUtf16(p.emoji),
                                    p.accent));
        }
        return list;
    }();
    return packs;
}

const PersonaPack& personaById(const QString& id) {
    const QList<PersonaPack>& packs = builtinPersonas();
    for (const PersonaPack& p : packs) {
        if (p.id() == id) {
            return p;
        }
    }
    // An unknown or empty id falls back to the first pack; first() is valid because the table has
    // five rows.
    return packs.first();
}

} // namespace tavrin
