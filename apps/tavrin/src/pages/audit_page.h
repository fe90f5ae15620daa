#pragma once

#include "ledger_core/models/audit_entry.h"
#include "tavrin/widgets/page.h"

#include <QString>

namespace tavrin {

class TwoLineList;

namespace AuditText {
inline const QString title = QStringLiteral("审计日志");
inline const QString confirmedMark = QStringLiteral(" ✓");
inline const QString separator = QStringLiteral(" · ");
} // namespace AuditText

// An audit entry's two lines: the action (with " ✓" when the user confirmed it); the local time as
// "yyyy-MM-dd HH:mm:ss", the actor's stored name and, when the entry names one, the model.
QString auditTitle(const AuditEntry& entry);
QString auditSubtitle(const AuditEntry& entry);

// The read-only audit log: the newest audit rows, newest first, in the list "auditList".
class AuditPage : public Page {
    Q_OBJECT
public:
    explicit AuditPage(AppState& state, QWidget* parent = nullptr);

    TwoLineList* list() const noexcept { return m_list; }

protected:
    void refresh() override;

private:
    TwoLineList* m_list;
};

} // namespace tavrin
