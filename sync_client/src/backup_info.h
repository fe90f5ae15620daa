#pragma once

#include <QtGlobal>

namespace tavrin {

// The server's answer to a backup upload.
struct BackupInfo {
    qint64 size = 0; // bytes of the stored backup, as the server reports them

    bool operator==(const BackupInfo&) const = default;
};

} // namespace tavrin
