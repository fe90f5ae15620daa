#pragma once

#include <QString>

namespace tavrin {

// The counts of one sync run.
struct SyncReport {
    int pushed = 0;
    int pulled = 0;
    int applied = 0;
    int conflictsSkipped = 0;

    // "推 3 · 拉 2 · 应用 1 · 冲突跳过 1"
    QString toString() const;

    bool operator==(const SyncReport&) const = default;
};

// The pieces of SyncReport::toString, each followed by its count.
namespace SyncReportText {
inline const QString pushed = QStringLiteral("推 ");
inline const QString pulled = QStringLiteral(" · 拉 ");
inline const QString applied = QStringLiteral(" · 应用 ");
inline const QString conflictsSkipped = QStringLiteral(" · 冲突跳过 ");
} // namespace SyncReportText

} // namespace tavrin
