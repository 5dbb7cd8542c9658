// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/EpisodeAddress.h"

#include "core/RequestAddress.h"

#include <QString>
#include <QUrl>

namespace nuv {

// Hands both addresses to requestAddress, along with a converter that turns a UTF-8 host name into
// its ASCII form.
std::string episodeAddress(std::string_view enclosure, std::string_view feedAddress)
{
    const auto toAscii = [](std::string_view host) {
        const QString name = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
        // toAce gives an empty string for a name it cannot convert, which requestAddress then
        // receives.
        return QUrl::toAce(name).toStdString();
    };
    return requestAddress(enclosure, feedAddress, toAscii);
}

}  // namespace nuv
