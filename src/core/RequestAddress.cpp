// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/RequestAddress.h"

#include <optional>

namespace nuv {

namespace {

// An address split into its parts (RFC 3986, appendix B), the fragment left out.
struct Parts {
    // The two optionals tell a part that is absent from one that is present but empty: "a?" has an
    // empty query and keeps its "?" in joined, while "a" has none. resolved relies on the same
    // difference to decide what to take from the base.
    std::string scheme;  // lower case, empty for a relative reference
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
};

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds A to Z only, so the bytes of UTF-8 characters pass through untouched.
std::string lowerCase(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lower(c);
    return result;
}

// The schemes that get the browsers' extra leniency: backslashes as slashes, a missing "//", an
// empty path written as "/". The comparison is exact, so the scheme must already be in lower case,
// as split leaves it.
bool isSpecial(std::string_view scheme)
{
    return scheme == "http" || scheme == "https";
}

// Spaces and controls around the text go, and tabs and line breaks within it, as browsers do.
std::string cleaned(std::string_view text)
{
    // The cast matters where char is signed: bytes from 0x80 up would compare below the space, and
    // a UTF-8 character at either end would be eaten.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    std::string result;
    result.reserve(text.size());
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            result += c;
    return result;
}

// The lower-case scheme that starts `text`, and the length it takes with its ":"; nothing when
// `text` has none.
std::optional<std::size_t> schemeEnd(std::string_view text)
{
    // A scheme starts with a letter and runs to the first ":". In "a/b:c" the slash ends the
    // search first, so the text counts as relative.
    if (text.empty() || !isAlpha(text.front()))
        return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':')
            return i;
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
}

// `rest` is what follows the scheme; backslashes count as slashes before the query when `special`.
Parts splitAfterScheme(std::string scheme, std::string rest, bool special)
{
    // The order of the cuts matters. The fragment goes first, since a "?" after "#" belongs to it;
    // the query goes next, so that a "/" inside it is not taken for the end of the authority.
    Parts parts{std::move(scheme), std::nullopt, {}, std::nullopt};
    if (const auto fragment = rest.find('#'); fragment != std::string::npos)
        rest.erase(fragment);
    const std::size_t queryAt = rest.find('?');
    // The min also covers a missing query, where queryAt is npos. Replacing one character by
    // another leaves queryAt valid for the cut below.
    if (special)
        for (std::size_t i = 0; i < std::min(queryAt, rest.size()); ++i)
            if (rest[i] == '\\')
                rest[i] = '/';
    if (queryAt != std::string::npos) {
        parts.query = rest.substr(queryAt + 1);
        rest.erase(queryAt);
    }
    if (rest.starts_with("//")) {
        // The search starts behind the two slashes: "//h.org/a" gives index 7, authority "h.org"
        // and path "/a". Without a further slash the min makes the rest the authority and leaves
        // the path empty.
        const std::size_t pathAt = std::min(rest.find('/', 2), rest.size());
        parts.authority = rest.substr(2, pathAt - 2);
        rest.erase(0, pathAt);
    }
    parts.path = std::move(rest);
    return parts;
}

// `relativeIsSpecial` decides about backslashes only when the text has no scheme of its own;
// otherwise its own scheme does.
Parts split(const std::string& text, bool relativeIsSpecial)
{
    if (const auto end = schemeEnd(text)) {
        std::string scheme = lowerCase(text.substr(0, *end));
        const bool special = isSpecial(scheme);
        return splitAfterScheme(std::move(scheme), text.substr(*end + 1), special);
    }
    return splitAfterScheme({}, text, relativeIsSpecial);
}

// RFC 3986, 5.2.4.
std::string withoutDotSegments(std::string_view path)
{
    // Each round shortens `path` or moves one segment to `output`. For "/a/b/../c", output grows
    // to "/a/b", the ".." takes "/b" off again, and "/c" follows, giving "/a/c".
    std::string output;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            // The slash after ".." stays, as it begins the next segment. With nothing left in
            // output the erase does nothing, so "/../a" becomes "/a" and cannot climb above the
            // root.
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const auto last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // Searching from index 1 skips the segment's own leading slash, so at least one
            // character is taken and the loop ends.
            const std::size_t next = path.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? path.size() : next;
            output.append(path.substr(0, length));
            path.remove_prefix(length);
        }
    }
    return output;
}

// RFC 3986, 5.2.2, for a reference without scheme.
Parts resolved(const Parts& reference, const Parts& base)
{
    Parts target{base.scheme, base.authority, {}, std::nullopt};
    // From the top down, the first part the reference has decides how much of the base is kept:
    // with an authority only the scheme, with an absolute path also the authority, with a relative
    // path also the base's folder.
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = withoutDotSegments(reference.path);
        target.query = reference.query;
    } else if (reference.path.empty()) {
        // "?id=7" against "/feed.xml?id=1" keeps the path and replaces the query; an entirely
        // empty reference keeps both.
        target.path = base.path;
        target.query = reference.query ? reference.query : base.query;
    } else if (reference.path.front() == '/') {
        target.path = withoutDotSegments(reference.path);
        target.query = reference.query;
    } else {
        // The base's last segment is replaced: "a.mp3" against "/feeds/show.xml" merges to
        // "/feeds/a.mp3". A base with a host but no path supplies the "/" that must separate the
        // two.
        const std::size_t lastSlash = base.path.rfind('/');
        const std::string merged = base.authority && base.path.empty() ? "/" + reference.path
                                   : lastSlash == std::string::npos
                                       ? reference.path
                                       : base.path.substr(0, lastSlash + 1) + reference.path;
        target.path = withoutDotSegments(merged);
        target.query = reference.query;
    }
    return target;
}

constexpr char kHex[] = "0123456789ABCDEF";

// `text` with each byte that `mustEncode` names percent-encoded.
template <typename Predicate>
std::string encoded(std::string_view text, Predicate mustEncode)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // "%" is not in this test, so existing escapes are not encoded twice. A two-byte character
        // such as C3 A9 becomes "%C3%A9".
        if (byte <= 0x20 || byte >= 0x7f || mustEncode(c)) {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0xf];
        } else {
            result += c;
        }
    }
    return result;
}

// Returns -1 for anything but a hex digit, which percentDecoded uses as its test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after the "%"; a cut-off "%4" or a "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The host in lower case, in its ASCII form when it goes beyond ASCII; as written when that fails.
std::string hostOf(std::string_view host, const HostToAscii& toAscii)
{
    if (host.starts_with('['))  // an IPv6 address
        return lowerCase(host);
    // Decoded first, so that a host written with escapes and one written in plain UTF-8 reach
    // `toAscii` as the same bytes.
    const std::string decoded = percentDecoded(host);
    for (const char c : decoded) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // `toAscii` may be an empty function, which counts as a failed conversion.
            std::string ascii = toAscii ? toAscii(decoded) : std::string();
            return ascii.empty() ? encoded(host, [](char) { return false; }) : lowerCase(ascii);
        }
    }
    return lowerCase(decoded);
}

std::string authorityOf(std::string_view authority, const HostToAscii& toAscii)
{
    std::string result;
    // The host follows the last "@": a password may hold one unencoded.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        result = encoded(authority.substr(0, at + 1), [](char c) { return c == '"' || c == '<' || c == '>'; });
        authority.remove_prefix(at + 1);
    }
    // Colons inside the brackets of an IPv6 address are not a port's. In "[::1]" the last colon
    // comes before the "]" and is dropped; in "[::1]:8080" it comes after and starts the port.
    const std::size_t bracket = authority.rfind(']');
    std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && bracket != std::string_view::npos && colon < bracket)
        colon = std::string_view::npos;
    result += hostOf(authority.substr(0, colon), toAscii);
    if (colon != std::string_view::npos)
        result += authority.substr(colon);
    return result;
}

std::string joined(const Parts& parts, const HostToAscii& toAscii)
{
    std::string result = parts.scheme + ":";
    if (parts.authority)
        result += "//" + authorityOf(*parts.authority, toAscii);
    std::string path = encoded(parts.path, [](char c) {
        return c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}' || c == '^' || c == '|';
    });
    if (path.empty() && parts.authority && isSpecial(parts.scheme))
        path = "/";
    result += path;
    if (parts.query) {
        const bool special = isSpecial(parts.scheme);
        // The apostrophe is encoded only in http and https queries.
        result += "?" + encoded(*parts.query, [special](char c) {
                      return c == '"' || c == '<' || c == '>' || (special && c == '\'');
                  });
    }
    return result;
}

}  // namespace

std::string requestAddress(std::string_view text, std::string_view base, const HostToAscii& toAscii)
{
    const std::string input = cleaned(text);
    const Parts baseParts = split(cleaned(base), true);
    // A relative address has its backslashes read by the rules of the base's scheme, so the base
    // must be split first.
    Parts parts = split(input, isSpecial(baseParts.scheme));
    if (!parts.scheme.empty() && isSpecial(parts.scheme) && !parts.authority) {
        // "http:a.mp3": relative to a base of that scheme, else the host after any slashes.
        if (parts.scheme == baseParts.scheme && baseParts.authority) {
            // Without its scheme the address goes through resolved below like any other relative
            // one.
            parts.scheme.clear();
        } else {
            // With an https base, "http:/host/a.mp3" loses its slash and splits into authority
            // "host" and path "/a.mp3".
            std::string rest = parts.path;
            while (rest.starts_with('/'))
                rest.erase(0, 1);
            const std::size_t pathAt = std::min(rest.find('/'), rest.size());
            parts.authority = rest.substr(0, pathAt);
            parts.path = rest.substr(pathAt);
        }
    }
    if (parts.scheme.empty()) {
        // Nothing to resolve against: the trimmed input comes back encoded, its fragment included.
        if (baseParts.scheme.empty())
            return encoded(input, [](char) { return false; });
        parts = resolved(parts, baseParts);
    } else {
        parts.path = withoutDotSegments(parts.path);
    }
    return joined(parts, toAscii);
}

}  // namespace nuv
