// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary bytes through the XML adapter and the feed walk, as a downloaded feed would go.
// The same bytes are also given in small pieces, as a slow transfer delivers them: they must be
// accepted or refused alike, and a document accepted must give the same episodes both ways.
#include "core/Error.h"
#include "core/Feed.h"
#include "platform/xml/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using nuv::Episode;
using nuv::XmlDocument;

std::optional<std::vector<Episode>> read(XmlDocument document)
{
    nuv::FeedContents feed = nuv::readFeed(document.documentElement());
    if (feed.error)
        return std::nullopt;
    return std::move(feed.episodes);
}

std::optional<std::vector<Episode>> readWhole(std::string_view bytes)
{
    try {
        return read(XmlDocument::parse(bytes));
    } catch (const nuv::Error&) {
        return std::nullopt;
    }
}

std::optional<std::vector<Episode>> readInPieces(std::string_view bytes, std::size_t pieceSize)
{
    try {
        XmlDocument::Parser parser;
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
            if (!parser.append(bytes.substr(at, pieceSize)))
                break;
        return read(parser.finish());
    } catch (const nuv::Error&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<Episode>> whole = readWhole(bytes);
    const std::optional<std::vector<Episode>> pieces = readInPieces(bytes, 1 + size % 13);
    if (whole.has_value() != pieces.has_value() || (whole && *whole != *pieces))
        std::abort();
    return 0;
}
