// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <thread>

// The program does not link libcurl: the library and the many it pulls in (TLS, Kerberos, LDAP, SSH,
// …) are loaded by the dynamic loader, which Debian builds to bind every symbol up front. Loaded on a
// thread of its own from the first moment, that work runs beside the window system's start instead
// of before it. libcurl's functions are defined in CurlLibrary.cpp and wait for the load, so the
// callers use libcurl as if it were linked.
namespace nuv::curl {

// Loads libcurl on a thread of its own from its construction; the first curl call waits for the
// load, and so does the destructor, so that the program never ends while the library is being set
// up. Without one, the first curl call loads it.
class EarlyLoad {
public:
    EarlyLoad();
    ~EarlyLoad();
    EarlyLoad(const EarlyLoad&) = delete;
    EarlyLoad& operator=(const EarlyLoad&) = delete;

private:
    std::thread thread_;
};

// Empty once libcurl is loaded; otherwise why it could not be. Waits for the load.
std::string loadFailure();

}  // namespace nuv::curl
