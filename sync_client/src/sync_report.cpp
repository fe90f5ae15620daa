/*
 * Renders a sync run's four counts as one line, each number following its label from
 * SyncReportText.
 */
#include "sync_client/sync_report.h"

namespace tavrin {

QString SyncReport::toString() const {
    return SyncReportText::pushed + QString::number(pushed) + SyncReportText::pulled + QString::number(pulled) +
           SyncReportText::applied + QString::number(applied) + SyncReportText::conflictsSkipped +
           QString::number(conflictsSkipped);
}

} // namespace tavrin
