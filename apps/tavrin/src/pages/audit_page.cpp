/*
 * Turns the ledger's audit log into the two-line entries of a read-only list. auditTitle and
 * auditSubtitle each format one entry, and refresh rebuilds the whole list from the ledger's
 * current log, in the order the ledger returns it.
 */
#include "tavrin/pages/audit_page.h"

#include "ledger_core/ledger.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/two_line_list.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace tavrin {

QString auditTitle(const AuditEntry& entry) {
    return entry.action + (entry.confirmedByUser ? AuditText::confirmedMark : QString());
}

QString auditSubtitle(const AuditEntry& entry) {
    // The stored time is in milliseconds since the epoch and is shown in the device's local zone,
    // so the same entry reads differently across time zones.
    const QString when = QDateTime::fromMSecsSinceEpoch(entry.at).toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    QString subtitle = when + AuditText::separator + dbName(entry.actor);
    // A model that is absent or empty adds nothing, so the subtitle never ends in a dangling
    // separator.
    if (entry.modelUsed && !entry.modelUsed->isEmpty()) {
        subtitle += AuditText::separator + *entry.modelUsed;
    }
    return subtitle;
}

AuditPage::AuditPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"auditPage"_s);
    addHeader(AuditText::title);
    m_list = new TwoLineList(this);
    m_list->setObjectName(u"auditList"_s);
    pageLayout()->addWidget(m_list, 1);
}

void AuditPage::refresh() {
    QList<TwoLineEntry> entries;
    // Each refresh replaces every entry; nothing is kept from the previous list.
    for (const AuditEntry& entry : state().ledger().auditLog()) {
        entries.append({auditTitle(entry), auditSubtitle(entry)});
    }
    m_list->setEntries(entries);
}

} // namespace tavrin
