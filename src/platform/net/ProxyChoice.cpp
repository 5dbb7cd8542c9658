// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/ProxyChoice.h"

#include <arpa/inet.h>
#include <QString>
#include <QUrl>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace nuv {

namespace {

// Decides from a URL and a set of environment variables whether a request goes direct or through a
// proxy. proxyFor takes the scheme and host from the URL and tests the host against the bypass
// list before it looks for a proxy at all. The list is split into entries, which are compared as
// address blocks when the host is itself an address and as domain names otherwise. The environment
// comes in as a function, and no state is kept between calls.
std::string lower(std::string text)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Earlier names win, and a variable set to nothing counts as unset: an empty no_proxy still lets
// NO_PROXY decide.
std::string firstSet(const Environment& environment, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        std::string value = environment(name);
        if (!value.empty())
            return value;
    }
    return {};
}

// An IPv4 or IPv6 address as its bytes; `size` 0 when `text` is neither.
struct Address {
    std::array<unsigned char, 16> bytes{};
    std::size_t size = 0;
};

Address parseAddress(std::string text)
{
    // inet_pton rejects the brackets of an IPv6 literal, so "[::1]" is read as "::1".
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    Address address;
    if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1)
        address.size = 4;
    else if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1)
        address.size = 16;
    return address;
}

// `entry` is an address, or a block of them as address/bits; without bits the whole address counts.
bool addressMatches(const Address& host, const std::string& entry)
{
    const auto slash = entry.find('/');
    const Address block = parseAddress(entry.substr(0, slash));
    // Keeps IPv4 and IPv6 apart, and also drops an entry that is no address: its size is 0, while
    // the host's is 4 or 16 here.
    if (block.size != host.size)
        return false;
    const long maximum = static_cast<long>(host.size * 8);
    long bits = maximum;
    if (slash != std::string::npos) {
        char* end = nullptr;
        bits = std::strtol(entry.c_str() + slash + 1, &end, 10);
        if (*end != '\0' || end == entry.c_str() + slash + 1 || bits < 0 || bits > maximum)
            return false;
    }
    const auto whole = static_cast<std::size_t>(bits / 8);
    if (std::memcmp(host.bytes.data(), block.bytes.data(), whole) != 0)
        return false;
    const int rest = static_cast<int>(bits % 8);
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (host.bytes[whole] & mask) == (block.bytes[whole] & mask);
}

bool nameMatches(std::string host, std::string entry)
{
    if (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (!host.empty() && host.back() == '.')
        host.pop_back();
    entry = lower(entry);
    if (entry.empty() || entry.size() > host.size())
        return false;
    if (host.size() == entry.size())
        return host == entry;
    return host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
           host[host.size() - entry.size() - 1] == '.';
}

bool bypassed(const std::string& host, const std::string& list)
{
    const Address address = parseAddress(host);
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of(", \t", at);
        const std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? list.size() : end + 1;
        // Two separators in a row, as in "a.org, b.org", leave an empty entry between them.
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        if (address.size ? addressMatches(address, entry) : nameMatches(host, entry))
            return true;
    }
    return false;
}

}  // namespace

Environment processEnvironment()
{
    return [](const char* name) {
        // getenv returns null for an unset variable, from which a std::string must not be built.
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
}

ProxyChoice proxyFor(const std::string& url, const Environment& environment)
{
    const QUrl address(QString::fromStdString(url));
    const std::string scheme = address.scheme().toLower().toStdString();
    // The name as it goes on the wire (an international one in its ASCII form), or the address.
    const std::string host = address.host(QUrl::EncodeUnicode).toLower().toStdString();
    if (bypassed(host, firstSet(environment, {"no_proxy", "NO_PROXY"})))
        return {};

    const std::string own = scheme + "_proxy";
    const std::string ownUpper = QString::fromStdString(own).toUpper().toStdString();
    std::string proxy = firstSet(environment, {own.c_str()});
    if (proxy.empty() && scheme != "http")
        proxy = firstSet(environment, {ownUpper.c_str()});
    if (proxy.empty())
        proxy = firstSet(environment, {"all_proxy", "ALL_PROXY"});
    if (proxy.empty())
        return {};

    const auto separator = proxy.find("://");
    if (separator == std::string::npos)
        return {ProxyChoice::Kind::Http, "http://" + proxy};
    const std::string kind = lower(proxy.substr(0, separator));
    // Only the comparison uses the lower-case scheme; the proxy is returned as it was written.
    return {kind == "http" ? ProxyChoice::Kind::Http : ProxyChoice::Kind::Other, proxy};
}

}  // namespace nuv
