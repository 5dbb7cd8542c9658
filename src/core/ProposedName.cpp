// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/ProposedName.h"

#include "core/Names.h"

namespace nuv {

namespace {

// An extension longer than this is more likely part of a query than a file type.
constexpr std::size_t kMaxExtensionBytes = 16;

// The length of the UTF-8 sequence starting at `at`, and its code point; a byte that starts no
// valid sequence stands for itself, with no code point (-1).
std::pair<std::size_t, long> nextCharacter(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > s.size())
        return {1, -1};
    long code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {1, -1};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    return {length, code};
}

bool isControl(long code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) ||       // C0, DEL and C1
           code == 0x061C || code == 0x200E || code == 0x200F ||  // marks that steer the direction
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string withoutControls(std::string_view name)
{
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto [length, code] = nextCharacter(name, at);
        if (code < 0 || !isControl(code))
            kept.append(name.substr(at, length));
        at += length;
    }
    return kept;
}

// The longest start of `s` that ends on a character's boundary and fits in `bytes`.
std::string_view wholeCharacters(std::string_view s, std::size_t bytes)
{
    std::size_t end = 0;
    while (end < s.size()) {
        const std::size_t next = end + nextCharacter(s, end).first;
        if (next > bytes)
            break;
        end = next;
    }
    return s.substr(0, end);
}

std::string shortened(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes;
    const std::string_view extension = hasExtension ? std::string_view(name).substr(dot) : std::string_view();
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    return std::string(wholeCharacters(stem, kMaxFileNameBytes - extension.size())) + std::string(extension);
}

}  // namespace

std::string proposedFileName(std::string_view url)
{
    std::string name = withoutControls(nameAfter(url, '/'));
    if (name == "." || name == "..")
        return {};
    if (name.size() > kMaxFileNameBytes)
        name = shortened(name);
    return name;
}

}  // namespace nuv
