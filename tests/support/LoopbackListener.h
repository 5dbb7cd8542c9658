// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nuv {

// A socket listening on a free port of 127.0.0.1, for the tests' hand-made servers. Returns the
// socket and sets `port`; throws std::runtime_error naming `who` when it cannot.
int listenOnLoopback(int backlog, int& port, const char* who);

}  // namespace nuv
