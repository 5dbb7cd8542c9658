// Placeholder until the download window lands.
#include "ui/uDownload.h"

#include <QLabel>
#include <QProgressBar>

namespace nuv {

TfrmDownload* frmDownload = nullptr;

HRESULT TCallback::QueryInterface(const IID&, void**) { return E_NOINTERFACE; }
// AddRef and Release only move the count: from 1, an AddRef gives 2 and a Release 1 again.
// Reaching 0 deletes nothing, as the object is a member of TfrmDownload and goes with it.
std::uint32_t TCallback::AddRef() { return ++refCount; }
std::uint32_t TCallback::Release() { return --refCount; }
HRESULT TCallback::OnStartBinding(std::uint32_t, void*) { return E_NOTIMPL; }
HRESULT TCallback::GetPriority(std::int32_t*) { return E_NOTIMPL; }
HRESULT TCallback::OnLowResource(std::uint32_t) { return E_NOTIMPL; }
// The one notification answered with S_OK; the others return E_NOTIMPL.
HRESULT TCallback::OnProgress(std::uint64_t, std::uint64_t, std::uint32_t, const QString&) { return S_OK; }
HRESULT TCallback::OnStopBinding(HRESULT, const QString&) { return E_NOTIMPL; }
HRESULT TCallback::GetBindInfo(std::uint32_t*, void*) { return E_NOTIMPL; }
HRESULT TCallback::OnDataAvailable(std::uint32_t, std::uint32_t, void*, void*) { return E_NOTIMPL; }
HRESULT TCallback::OnObjectAvailable(const IID&, void*) { return E_NOTIMPL; }

// Both children take this widget as their parent, so Qt deletes them with it.
TfrmDownload::TfrmDownload(QWidget*) : lblDownload(new QLabel(this)), prgDownload(new QProgressBar(this)) {}
void TfrmDownload::SetDownloadName(const QString& name) { fileName = name; }
// Only records the pair, replacing the last one.
void TfrmDownload::Prepare(const QString& url, const QString& path) { sourceUrl = url; targetPath = path; }
void TfrmDownload::StartDownload() {}
void TfrmDownload::ShowProgress(std::uint64_t, std::uint64_t) {}
void TfrmDownload::CancelForExit() {}

}  // namespace nuv
