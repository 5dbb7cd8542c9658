#pragma once

#include "core/Transfer.h"
#include "platform/NetTimeouts.h"

#include <QString>
#include <array>
#include <cstdint>

namespace nuv {

// A COM-shaped interface identifier, in the usual GUID byte layout (first three fields little-endian).
struct IID {
    std::array<std::uint8_t, 16> bytes;
    bool operator==(const IID&) const = default;
};
extern const IID IID_IUnknown;
extern const IID IID_IBindStatusCallback;

// The status codes the service passes to OnProgress.
constexpr std::uint32_t BINDSTATUS_CONNECTING = 2;
constexpr std::uint32_t BINDSTATUS_DOWNLOADINGDATA = 5;
constexpr std::uint32_t BINDSTATUS_ENDDOWNLOADDATA = 6;

// Why a transfer failed. Any result other than S_OK and E_ABORT is a failure; these only tell
// which kind, for whoever wants to know.
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);      // no connection made
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);    // connection broke, body cut short
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);  // nothing arrived for too long
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);             // the file could not be written
// The server answered with a status other than 2xx, which the code carries (404 gives 0x80190194).
constexpr HRESULT HttpStatusFailure(long status)
{
    return static_cast<HRESULT>(0x80190000u | static_cast<std::uint32_t>(status & 0xFFFF));
}

// The status callback of a transfer, slot for slot as a COM binding callback. The service calls
// OnProgress only, on the thread that runs the transfer; returning E_ABORT ends the transfer.
class IBindStatusCallback {
public:
    virtual HRESULT QueryInterface(const IID& riid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual HRESULT OnStartBinding(std::uint32_t reserved, void* binding) = 0;
    virtual HRESULT GetPriority(std::int32_t* priority) = 0;
    virtual HRESULT OnLowResource(std::uint32_t reserved) = 0;
    virtual HRESULT OnProgress(std::uint64_t progress, std::uint64_t progressMax, std::uint32_t statusCode,
                               const QString& statusText) = 0;
    virtual HRESULT OnStopBinding(HRESULT result, const QString& error) = 0;
    virtual HRESULT GetBindInfo(std::uint32_t* flags, void* bindInfo) = 0;
    virtual HRESULT OnDataAvailable(std::uint32_t flags, std::uint32_t size, void* format, void* medium) = 0;
    virtual HRESULT OnObjectAvailable(const IID& riid, void* object) = 0;

protected:
    ~IBindStatusCallback() = default;
};

// Transfers `url` (http or https, redirects followed) to the file `path`. Blocks until the
// transfer ends, calling callback.OnProgress often (at least every 100 ms, stalls included) with
// the bytes so far and the announced total (0 when unknown), and once more when the whole body has
// arrived. The file appears at `path` only when the whole body has arrived and the last report
// agreed; until then an existing file there stays as it was, and a failed or aborted transfer
// leaves nothing behind. Returns S_OK, E_ABORT when the callback asked to stop, or a failure code.
// Time spent inside the callback does not count towards the stall timeout.
HRESULT DownloadToFile(const QString& url, const QString& path, IBindStatusCallback& callback,
                       NetTimeouts timeouts = {});

}  // namespace nuv
