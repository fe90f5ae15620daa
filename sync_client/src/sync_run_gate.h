#pragma once

#include "sync_client/sync_report.h"

#include <QObject>

#include <exception>
#include <optional>

namespace tavrin {

// The outcome of one sync run, shared with the runs that were asked for while it was under way: they wait for
// finished() and then give the same report, or throw the same failure.
class SyncRunGate : public QObject {
    Q_OBJECT
public:
    std::optional<SyncReport> report;
    std::exception_ptr failure;

    void finish() { emit finished(); }

signals:
    void finished();
};

} // namespace tavrin
