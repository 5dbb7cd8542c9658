// SPDX-License-Identifier: GPL-3.0-or-later

#include "RangeServing.h"

#include "FeedServer.h"
#include "Misbehaviours.h"

#include <httplib.h>

#include <algorithm>
#include <utility>

namespace nuv::tools::detail {
namespace {

// A plain range check: the request's bytes may be anything, and <cctype> is undefined for negative chars.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only a single "bytes=a-b" or "bytes=a-" is honoured; anything else is answered in full, as servers may.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> ParseRange(const std::string& header)
{
    // "bytes=100-199" gives 100 and 199, and "bytes=100-" gives 100 and no last.
    const std::string prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) {
        return std::nullopt;
    }
    const auto range = header.substr(prefix.size());
    const auto dash = range.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    // A suffix range such as "bytes=-500" has no first number, so it is refused and the whole body
    // is sent.
    const auto first = ParseNumber(range.substr(0, dash));
    const auto lastText = range.substr(dash + 1);
    const auto last = ParseNumber(lastText);
    // An empty last is an open range, but one that does not parse or comes before the first, as in
    // "bytes=5-2", makes the header count as absent.
    if (!first || (!lastText.empty() && (!last || *last < *first))) {
        return std::nullopt;
    }
    return std::make_pair(*first, last);
}

}  // namespace

// Nineteen digits stay below 2 to the 64th, so stoull cannot overflow and throw. The digit check
// also refuses the signs and leading spaces that stoull would accept.
std::optional<std::uint64_t> ParseNumber(const std::string& text)
{
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return std::nullopt;
    }
    return std::stoull(text);
}

void ServeRanges(const httplib::Request& req, httplib::Response& res, const Body& body, const Misbehaviour& how,
                 StopSignal& stop)
{
    if (!how.noRanges)
        res.set_header("Accept-Ranges", "bytes");
    // With noRanges the header is not even parsed, so the client gets the whole body with a 200.
    const auto range = how.noRanges ? std::nullopt : ParseRange(req.get_header_value("Range"));
    if (!range) {
        res.status = 200;
        SendBody(res, body, {0, body.size}, how, stop);
    } else if (range->first >= body.size) {
        // An empty body always lands here when a range is given, since 0 >= 0; that also keeps
        // body.size - 1 below from wrapping.
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size));
        SendBody(res, Body::Text("", "text/plain"), {0, 0}, how, stop);
    } else {
        // Both ends are inclusive. For a body of 1000 bytes, "bytes=900-5000" is trimmed to
        // 900-999, which makes a count of 100.
        const auto last = std::min(range->second.value_or(body.size - 1), body.size - 1);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(body.size));
        SendBody(res, body, {range->first, last - range->first + 1}, how, stop);
    }
}

}  // namespace nuv::tools::detail
