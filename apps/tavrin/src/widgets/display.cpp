/*
 * Formats amounts, dates and type names for display, picks amount colours from the theme and draws
 * the persona badge. PersonaAvatar keeps the emoji, the opaque accent and the diameter taken from
 * its pack. setPack updates them and repaints, and paintEvent draws the ring, fill and emoji from
 * those fields, with a font that tries the emoji family first.
 */
#include "tavrin/widgets/display.h"

#include "ledger_core/models/money.h"
#include "tavrin/widgets/theme.h"

#include <QFontDatabase>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

QString fmtMoney(qint64 minor, const QString& currency) {
    const QString text = Money(minor, currency).toDecimalString();
    // The default currency gets the yuan sign in front; any other currency gets its code after a
    // space.
    if (currency == kDefaultCurrency) {
        return DisplayText::yuanSign + text;
    }
    return text + u' ' + currency;
}

QString fmtSigned(const Transaction& transaction) {
    const QString text = fmtMoney(transaction.amountMinor(), transaction.currency);
    // Transfers and adjustments fall through and keep the unsigned text.
    switch (transaction.type) {
    case TransactionType::expense:
        return u'-' + text;
    case TransactionType::income:
    case TransactionType::refund:
        return u'+' + text;
    case TransactionType::transfer:
    case TransactionType::adjustment:
        break;
    }
    return text;
}

QString fmtDate(const QString& date, const QString& today) {
    if (date == today) {
        return DisplayText::today;
    }
    // Only the second and third dash-separated parts are read, and toInt drops leading zeros, so
    // month "03" and day "05" give 3月5日. Parts after the third are ignored.
    const QStringList parts = date.split(u'-');
    if (parts.size() < 3) {
        return date; // not a stored date: shown as it came rather than failing the whole view
    }
    bool monthOk = false;
    bool dayOk = false;
    const int month = parts[1].toInt(&monthOk);
    const int day = parts[2].toInt(&dayOk);
    if (!monthOk || !dayOk) {
        return date;
    }
    return QString::number(month) + DisplayText::month + QString::number(day) + DisplayText::day;
}

QString typeLabel(const QString& type) {
    if (type == u"expense"_s) {
        return DisplayText::expense;
    }
    if (type == u"income"_s) {
        return DisplayText::income;
    }
    if (type == u"transfer"_s) {
        return DisplayText::transfer;
    }
    if (type == u"refund"_s) {
        return DisplayText::refund;
    }
    if (type == u"adjustment"_s) {
        return DisplayText::adjustment;
    }
    return type;
}

QColor amountColor(const QWidget* context, const QString& type) {
    const TavrinColors colors = TavrinColors::of(context);
    // Expenses and any unknown type fall through to ink.
    if (type == u"income"_s || type == u"refund"_s) {
        return colors.income;
    }
    if (type == u"transfer"_s || type == u"adjustment"_s) {
        return colors.muted;
    }
    return colors.ink;
}

QString emojiFamily() {
    // Resolved once, on the first call, and kept after that. The order is: the installed family if
    // the font database lists it, else the family of the font file loaded from the system path,
    // else an empty name, which glyphFont skips.
    static const QString family = [] {
        const QString installed = u"Noto Color Emoji"_s;
        if (QFontDatabase::families().contains(installed)) {
            return installed;
        }
        const int id = QFontDatabase::addApplicationFont(u"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"_s);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

PersonaAvatar::PersonaAvatar(const PersonaPack& pack, double size, QWidget* parent) : QWidget(parent), m_size(size) {
    setObjectName(u"personaAvatar"_s);
    setPack(pack);
    // The fixed size is the diameter rounded up, so 28.5 gives 29.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void PersonaAvatar::setPack(const PersonaPack& pack) {
    m_emoji = pack.emoji();
    // Only the low 24 bits of the pack's accent are kept and alpha is forced to full, so the badge
    // colour is opaque whatever the top byte held.
    m_accent = QColor::fromRgb(QRgb(0xFF000000u | (quint32(pack.accent()) & 0xFFFFFFu)));
    setToolTip(pack.name());
    update();
}

QColor PersonaAvatar::fillColor() const {
    QColor c = m_accent;
    c.setAlphaF(0.14f);
    return c;
}

QColor PersonaAvatar::ringColor() const {
    QColor c = m_accent;
    c.setAlphaF(0.35f);
    return c;
}

QFont PersonaAvatar::glyphFont() const {
    QFont font = this->font();
    QStringList families = font.families();
    if (const QString emoji = emojiFamily(); !emoji.isEmpty()) {
        families.prepend(emoji);
    }
    font.setFamilies(families);
    // The glyph's pixel size is half the diameter, rounded, and at least 1; a diameter of 40 gives
    // 20.
    font.setPixelSize(std::max(1, int(std::lround(m_size / 2))));
    return font;
}

QSize PersonaAvatar::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void PersonaAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The circle is inset by 0.4, half the ring pen's 0.8, so the ring stays inside the widget.
    const QRectF circle(0.4, 0.4, m_size - 0.8, m_size - 0.8);
    p.setBrush(fillColor());
    p.setPen(QPen(ringColor(), 0.8));
    p.drawEllipse(circle);
    p.setFont(glyphFont());
    p.setPen(m_accent);
    p.drawText(QRectF(0, 0, m_size, m_size), Qt::AlignCenter, m_emoji);
}

} // namespace tavrin
