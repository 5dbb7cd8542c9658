// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// The program does not link libcurl: the library and the many it pulls in (TLS, Kerberos, LDAP, SSH,
// …) are loaded by the dynamic loader, which Debian builds to bind every symbol up front. Loaded on a
// thread of its own from the first moment, that work runs beside the window system's start instead
// of before it. libcurl's functions are defined in CurlLibrary.cpp and wait for the load, so the
// callers use libcurl as if it were linked.
namespace nuv::curl {

// Starts loading libcurl on a thread of its own; the first curl call waits for it. Without this the
// first call loads it.
void startLoading();

// Empty once libcurl is loaded; otherwise why it could not be. Waits for the load.
std::string loadFailure();

}  // namespace nuv::curl
