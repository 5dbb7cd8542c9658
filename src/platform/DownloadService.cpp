// Placeholder until the transfer lands.
#include "platform/DownloadService.h"

namespace nuv {

const IID IID_IUnknown{};
const IID IID_IBindStatusCallback{};

HRESULT DownloadToFile(const QString&, const QString&, IBindStatusCallback&, NetTimeouts)
{
    return E_NOTIMPL;
}

}  // namespace nuv
