#pragma once

#include <cstdint>
#include <string>

namespace nuv {

// COM-style result codes, as the download window and its service speak them.
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// Whole percent of progress/max, exact (64-bit product), rounded down; above 100 when progress > max.
// max must not be 0.
std::int64_t downloadPercent(std::uint64_t progress, std::uint64_t max);

// "Downloading... ( a/b MB )" with both counts in MiB as "%3.3f".
std::string downloadProgressText(std::uint64_t progress, std::uint64_t max);

// The message that ends a transfer. Every failure is reported, not only an abort.
std::string downloadResultMessage(HRESULT result, bool cancelRequested);

}  // namespace nuv
