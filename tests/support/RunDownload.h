// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Transfer.h"

#include <QString>
#include <optional>

namespace nuv {

class DownloadService;

struct DownloadOutcome {
    std::optional<TransferResult> result;  // nothing when the transfer did not end within a minute
    QString reason;
};

// Starts `url` to `path` on `service` and runs this thread's event loop until the transfer ends.
// Connections made to the service before the call see its reports as usual.
DownloadOutcome runDownload(DownloadService& service, const QString& url, const QString& path,
                            quint64 announcedLength = 0);

}  // namespace nuv
