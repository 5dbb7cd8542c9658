// SPDX-License-Identifier: GPL-3.0-or-later

// The one decision of the road to an address, which libcurl's requests and the player both take.

#include "platform/net/ProxyChoice.h"

#include <gtest/gtest.h>

#include <map>

namespace nuv {
namespace {

using Kind = ProxyChoice::Kind;

// Runs proxyFor over a table of environments and checks which proxy, if any, it chooses for an
// address. Each Road in kRoads holds the variables, the address and the expected choice, and the
// parameterised ProxyChoiceTable makes a separate test of it. The test body gives proxyFor a
// lookup that reads the row's own map, so the variables it supplies do not depend on the machine
// running the tests.
struct Road {
    // Ends the test's name, so it must be unique in the table and hold only characters GoogleTest
    // accepts there: no spaces or hyphens.
    const char* name;
    std::map<std::string, std::string> environment;
    std::string url;
    // A plain {} is the default ProxyChoice, expected wherever no proxy applies.
    ProxyChoice expected;
};

const Road kRoads[] = {
    {"NothingSet", {}, "http://a.example/e.mp3", {}},
    {"HttpProxy", {{"http_proxy", "http://p:3128"}}, "http://a.example/e.mp3", {Kind::Http, "http://p:3128"}},
    {"NoSchemeIsHttp", {{"http_proxy", "p:3128"}}, "http://a.example/e.mp3", {Kind::Http, "http://p:3128"}},
    {"UpperHttpProxyIsNotRead", {{"HTTP_PROXY", "http://p:3128"}}, "http://a.example/e.mp3", {}},
    {"HttpProxyIsNotForHttps", {{"http_proxy", "http://p:3128"}}, "https://a.example/e.mp3", {}},
    {"HttpsProxy",
     {{"https_proxy", "http://s:3128"}, {"http_proxy", "http://p:3128"}},
     "https://a.example/e.mp3",
     {Kind::Http, "http://s:3128"}},
    {"UpperHttpsProxy", {{"HTTPS_PROXY", "http://s:3128"}}, "https://a.example/e.mp3", {Kind::Http, "http://s:3128"}},
    {"LowerComesFirst",
     {{"https_proxy", "http://l:1"}, {"HTTPS_PROXY", "http://u:1"}},
     "https://a.example/",
     {Kind::Http, "http://l:1"}},
    {"AllProxyAlone", {{"all_proxy", "http://all:8080"}}, "http://a.example/", {Kind::Http, "http://all:8080"}},
    {"UpperAllProxy", {{"ALL_PROXY", "http://all:8080"}}, "https://a.example/", {Kind::Http, "http://all:8080"}},
    {"OwnBeforeAll",
     {{"http_proxy", "http://p:1"}, {"all_proxy", "http://all:1"}},
     "http://a.example/",
     {Kind::Http, "http://p:1"}},
    {"EmptyIsUnset",
     {{"http_proxy", ""}, {"all_proxy", "http://all:1"}},
     "http://a.example/",
     {Kind::Http, "http://all:1"}},
    {"Socks", {{"all_proxy", "socks5h://s:1080"}}, "http://a.example/", {Kind::Other, "socks5h://s:1080"}},
    {"HttpsToTheProxy", {{"http_proxy", "https://p:443"}}, "http://a.example/", {Kind::Other, "https://p:443"}},
    {"NoProxyName", {{"http_proxy", "http://p:1"}, {"no_proxy", "a.example"}}, "http://a.example/", {}},
    {"NoProxySubdomain", {{"http_proxy", "http://p:1"}, {"no_proxy", ".example"}}, "http://cdn.a.example/", {}},
    {"NoProxyNotAPartOfAName",
     {{"http_proxy", "http://p:1"}, {"no_proxy", "example"}},
     "http://badexample/",
     {Kind::Http, "http://p:1"}},
    {"NoProxyIgnoresCase", {{"http_proxy", "http://p:1"}, {"no_proxy", "A.Example"}}, "http://a.EXAMPLE/", {}},
    {"UpperNoProxy", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "a.example"}}, "http://a.example/", {}},
    {"LowerNoProxyComesFirst",
     {{"http_proxy", "http://p:1"}, {"no_proxy", "b.example"}, {"NO_PROXY", "a.example"}},
     "http://a.example/",
     {Kind::Http, "http://p:1"}},
    {"NoProxyStar", {{"all_proxy", "http://p:1"}, {"no_proxy", "*"}}, "https://a.example/", {}},
    {"NoProxyList", {{"http_proxy", "http://p:1"}, {"no_proxy", "x.example, a.example ,y"}}, "http://a.example/", {}},
    {"NoProxyAddress", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.1.2.3"}}, "http://10.1.2.3:8000/", {}},
    {"NoProxyCidr", {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}}, "http://10.200.0.1/", {}},
    {"NoProxyCidrOutside",
     {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}},
     "http://11.0.0.1/",
     {Kind::Http, "http://p:1"}},
    {"NoProxyOddBits", {{"http_proxy", "http://p:1"}, {"no_proxy", "192.168.4.0/22"}}, "http://192.168.7.9/", {}},
    {"NoProxyIpv6Cidr", {{"http_proxy", "http://p:1"}, {"no_proxy", "fd00::/8"}}, "http://[fd12::1]:80/", {}},
    {"NoProxyCidrIsNotAName",
     {{"http_proxy", "http://p:1"}, {"no_proxy", "10.0.0.0/8"}},
     "http://ten.example/",
     {Kind::Http, "http://p:1"}},
};

class ProxyChoiceTable : public ::testing::TestWithParam<Road> {};

TEST_P(ProxyChoiceTable, FollowsLibcurlsRules)
{
    const Road& road = GetParam();
    const auto environment = [&](const char* name) {
        const auto it = road.environment.find(name);
        // A name missing from the map reads as an empty string, the same as one set to "".
        // EmptyIsUnset relies on this: its empty http_proxy must give way to all_proxy.
        return it == road.environment.end() ? std::string() : it->second;
    };
    const ProxyChoice chosen = proxyFor(road.url, environment);
    EXPECT_EQ(chosen.kind, road.expected.kind);
    EXPECT_EQ(chosen.proxy, road.expected.proxy);
}

// Without the naming function GoogleTest would number the rows, and a failure would show an index
// instead of a name such as NoProxyCidr.
INSTANTIATE_TEST_SUITE_P(Roads, ProxyChoiceTable, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuv
