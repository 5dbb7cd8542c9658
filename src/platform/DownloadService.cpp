#include "platform/DownloadService.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace nuv {

const IID IID_IUnknown{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IBindStatusCallback{
    {0xC1, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

namespace {

using Clock = std::chrono::steady_clock;
using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Often enough for a responsive window, rare enough that pumping events costs no throughput.
constexpr auto kReportEvery = std::chrono::milliseconds(50);
// libcurl's 16 KiB default halves throughput on a fast link.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr long kMaxRedirects = 10;
// commit() waits until the file is on disk. Sending what has arrived to the disk as the transfer goes
// keeps that final wait (the window cannot repaint during it) short, and the page cache from filling
// with a whole episode of dirty pages.
constexpr std::uint64_t kFlushEvery = 8 * 1024 * 1024;

struct Transfer {
    QSaveFile& file;
    std::uint64_t received = 0;
    std::uint64_t flushedUpTo = 0;
    bool writeFailed = false;
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
};

// Sends what arrived since the last call on its way to the disk, without waiting for it.
void StartWriteBack(Transfer& transfer)
{
    ::sync_file_range(transfer.file.handle(), static_cast<off64_t>(transfer.flushedUpTo),
                      static_cast<off64_t>(transfer.received - transfer.flushedUpTo), SYNC_FILE_RANGE_WRITE);
    transfer.flushedUpTo = transfer.received;
}

size_t Receive(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer.lastActivity = Clock::now();
    if (transfer.file.write(data, static_cast<qint64>(length)) != static_cast<qint64>(length)) {
        transfer.writeFailed = true;
        return 0;
    }
    transfer.received += length;
    if (transfer.received - transfer.flushedUpTo >= kFlushEvery)
        StartWriteBack(transfer);
    return length;
}

size_t ReceiveHeader(char*, size_t size, size_t count, void* user)
{
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

// The stall clock runs only once a connection stands; until then the connect timeout rules.
int Connected(void* user, char*, char*, int, int)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.connected = true;
    transfer.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

void Configure(CURL* c, const QByteArray& url, const NetTimeouts& timeouts, curl_slist* headers, Transfer& transfer)
{
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // the same direct road the probe took
    curl_easy_setopt(c, CURLOPT_USERAGENT, "NUV");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &ReceiveHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &Connected);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
}

long StatusCode(CURL* c)
{
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The body's announced length, once the answer that carries the file has begun.
std::uint64_t ExpectedTotal(CURL* c)
{
    const long status = StatusCode(c);
    curl_off_t length = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return status >= 200 && status <= 299 && length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

HRESULT ResultOf(CURLcode code, CURL* c, const Transfer& transfer)
{
    switch (code) {
        case CURLE_OK: {
            const long status = StatusCode(c);
            return status >= 200 && status <= 299 ? S_OK : HttpStatusFailure(status);
        }
        case CURLE_HTTP_RETURNED_ERROR:
            return HttpStatusFailure(StatusCode(c));
        case CURLE_WRITE_ERROR:
            return transfer.writeFailed ? STG_E_CANTSAVE : INET_E_DOWNLOAD_FAILURE;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:  // only the connect timeout is set
            return INET_E_CANNOT_CONNECT;
        default:
            return INET_E_DOWNLOAD_FAILURE;
    }
}

class Session {
public:
    Session(const QString& url, NetTimeouts timeouts, IBindStatusCallback& callback, Transfer& transfer)
        : url_(url), timeouts_(timeouts), callback_(callback), transfer_(transfer)
    {
    }

    HRESULT Run()
    {
        static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        Easy easy(initialised ? curl_easy_init() : nullptr, &curl_easy_cleanup);
        Multi multi(initialised ? curl_multi_init() : nullptr, &curl_multi_cleanup);
        Headers headers(curl_slist_append(nullptr, "Cache-Control: no-cache"), &curl_slist_free_all);
        if (!easy || !multi || !headers || !curl_slist_append(headers.get(), "Pragma: no-cache"))
            return E_FAIL;
        const QByteArray url = url_.toUtf8();
        Configure(easy.get(), url, timeouts_, headers.get(), transfer_);
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
            return E_FAIL;
        // Detached before either handle goes, also when the callback throws.
        const std::unique_ptr<CURL, std::function<void(CURL*)>> attached(
            easy.get(), [m = multi.get()](CURL* e) { curl_multi_remove_handle(m, e); });
        return Drive(multi.get(), easy.get());
    }

private:
    HRESULT Drive(CURLM* multi, CURL* easy)
    {
        auto lastReport = Clock::now() - kReportEvery;
        std::uint32_t status = BINDSTATUS_CONNECTING;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                return INET_E_DOWNLOAD_FAILURE;
            if (running == 0)
                return Finish(multi, easy);
            if (transfer_.connected && Clock::now() - transfer_.lastActivity >= timeouts_.stall)
                return INET_E_CONNECTION_TIMEOUT;
            if (Clock::now() - lastReport >= kReportEvery) {
                if (transfer_.connected)
                    status = BINDSTATUS_DOWNLOADINGDATA;
                if (Report(easy, status) == E_ABORT)
                    return E_ABORT;
                lastReport = Clock::now();
            }
            curl_multi_poll(multi, nullptr, 0, WaitMs(lastReport), nullptr);
        }
    }

    HRESULT Finish(CURLM* multi, CURL* easy)
    {
        int left = 0;
        CURLcode code = CURLE_RECV_ERROR;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        const HRESULT result = ResultOf(code, easy, transfer_);
        if (result != S_OK)
            return result;
        if (Report(easy, BINDSTATUS_ENDDOWNLOADDATA) == E_ABORT)
            return E_ABORT;
        return transfer_.file.commit() ? S_OK : STG_E_CANTSAVE;
    }

    // The time the callback takes (a question to the user, say) is not the server's silence.
    HRESULT Report(CURL* easy, std::uint32_t status)
    {
        const auto before = Clock::now();
        const HRESULT answer = callback_.OnProgress(transfer_.received, ExpectedTotal(easy), status, url_);
        transfer_.lastActivity += Clock::now() - before;
        return answer;
    }

    int WaitMs(Clock::time_point lastReport) const
    {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const auto now = Clock::now();
        auto wait = duration_cast<milliseconds>(lastReport + kReportEvery - now);
        if (transfer_.connected)
            wait = std::min(wait, duration_cast<milliseconds>(transfer_.lastActivity + timeouts_.stall - now));
        return static_cast<int>(std::clamp<milliseconds::rep>(wait.count() + 1, 1, kReportEvery.count()));
    }

    const QString& url_;
    NetTimeouts timeouts_;
    IBindStatusCallback& callback_;
    Transfer& transfer_;
};

}  // namespace

HRESULT DownloadToFile(const QString& url, const QString& path, IBindStatusCallback& callback, NetTimeouts timeouts)
{
    // Written beside the target and renamed over it only by commit(); dropped unless committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return STG_E_CANTSAVE;
    Transfer transfer{file};
    return Session(url, timeouts, callback, transfer).Run();
}

}  // namespace nuv
