#pragma once

#include "notification_templates/extraction.h"
#include "notification_templates/notification_event.h"
#include "notification_templates/notification_template.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tavrin {

// Ids of the built-in templates, in the order the matcher tries them.
inline constexpr QStringView kWechatPayTemplateId = u"wechat_pay";
inline constexpr QStringView kWechatIncomeTemplateId = u"wechat_income";
inline constexpr QStringView kAlipayPayTemplateId = u"alipay_pay";
inline constexpr QStringView kAlipayIncomeTemplateId = u"alipay_income";
inline constexpr QStringView kBankGenericTemplateId = u"bank_generic";
// The last built-in template is kGenericTemplateId ("generic").

// Every fingerprint starts with this.
inline constexpr QStringView kFingerprintPrefix = u"notif:";

// The six built-in templates (WeChat Pay, Alipay, banks, any money text), made once and shared.
const QList<NotificationTemplate>& builtinTemplates();

// Package id to the word naming its account (com.tencent.mm -> 微信), in table order.
const QList<std::pair<QString, QString>>& packageAccountHints();
// The account word of a package, none for a package not in the table.
std::optional<QString> packageAccountHint(const QString& package);

// The hash behind fingerprints of notifications that carry no key: 64-bit FNV-1a over the UTF-8 bytes of the
// text (offset basis 14695981039346656037, prime 1099511628211), written in decimal by the caller.
// Fingerprints are stored with drafts and transactions and compared in later runs, so this function must never
// change: it depends on nothing but the text.
quint64 notificationTextHash(QStringView text);

// Reads payment notifications with the user's templates first, in their order, then the built-in ones.
// Immutable; extract never fails for any text.
class TemplateMatcher {
public:
    explicit TemplateMatcher(QList<NotificationTemplate> userTemplates = {});

    // The user templates followed by builtinTemplates().
    const QList<NotificationTemplate>& templates() const noexcept { return m_templates; }

    Extraction extract(const NotificationEvent& event) const;

private:
    std::optional<Extraction> generic(const NotificationEvent& event, const QString& normalised,
                                      const std::pair<QString, bool>& fingerprint) const;
    static std::optional<QString> directionOf(const QString& text);
    static std::optional<QString> merchantOf(const QString& text);
    static std::optional<qint64> minor(const QString& amountText);
    static std::pair<QString, bool> fingerprint(const NotificationEvent& event);

    QList<NotificationTemplate> m_templates;
};

} // namespace tavrin
