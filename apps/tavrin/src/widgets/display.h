#pragma once

#include "ledger_core/models/transaction.h"
#include "persona/persona_pack.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace tavrin {

namespace DisplayText {
inline const QString today = QStringLiteral("今天");
inline const QString month = QStringLiteral("月");
inline const QString day = QStringLiteral("日");
inline const QString expense = QStringLiteral("支出");
inline const QString income = QStringLiteral("收入");
inline const QString transfer = QStringLiteral("转账");
inline const QString refund = QStringLiteral("退款");
inline const QString adjustment = QStringLiteral("调整");
inline const QString yuanSign = QStringLiteral("¥");
} // namespace DisplayText

// "¥2.85" in CNY, otherwise "2.85 USD"; no grouping. Throws ArgumentError for a currency outside the table.
QString fmtMoney(qint64 minor, const QString& currency);
// The transaction's amount with the sign of its type: "-" for expenses, "+" for income and refunds, none for
// transfers and adjustments.
QString fmtSigned(const Transaction& transaction);
// "今天" when date equals today, else "3月5日" (the year is never shown). Both "yyyy-MM-dd".
QString fmtDate(const QString& date, const QString& today);
// The Chinese label of a stored type name; any other text is returned as it is.
QString typeLabel(const QString& type);
// The colour of a type's amounts in the theme in force at the context widget.
QColor amountColor(const QWidget* context, const QString& type);

// The circular persona badge: the emoji in the opaque accent on the accent at alpha 0.14, ringed at alpha 0.35.
class PersonaAvatar : public QWidget {
    Q_OBJECT
public:
    PersonaAvatar(const PersonaPack& pack, double size, QWidget* parent = nullptr);

    void setPack(const PersonaPack& pack);
    const QString& emoji() const noexcept { return m_emoji; }
    // The accent made opaque, and the fill and ring colours drawn from it.
    QColor accent() const { return m_accent; }
    QColor fillColor() const;
    QColor ringColor() const;
    double diameter() const noexcept { return m_size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_emoji;
    QColor m_accent;
    double m_size;
};

} // namespace tavrin
