#pragma once

#include <functional>
#include <utility>

namespace nuv {

// The one place where a failure that no handler caught is shown: the box names the program,
// says what went wrong, and the program goes on. Nothing thrown ever unwinds through Qt.
void RunGuarded(const std::function<void()>& handler);

// Wraps a handler for connection to a Qt signal.
template <class Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)](auto&&... args) { RunGuarded([&] { handler(args...); }); };
}

}  // namespace nuv
