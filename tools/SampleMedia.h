// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>

// What the test server makes up rather than stores: the tone WAVs, the sample feed's XML and the
// /bytes pattern. FeedServer's static members give the first two; this header is the pattern's
// side that the serving code needs.
namespace nuv::tools::detail {

// The most bytes one write of a body sends.
constexpr std::size_t kWriteChunk = 512 * 1024;

// Where byte `offset` of the /bytes body lies in memory, with at least kWriteChunk of the body
// following it, so any write can be sent straight from there without copying.
const char* PatternAt(std::uint64_t offset);

}  // namespace nuv::tools::detail
