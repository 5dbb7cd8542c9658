// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nuv {

// Sets up libcurl and libxml2 for the whole process; later calls do nothing. libcurl's set-up also
// sets up the libraries under it (TLS among them), which is only safe while no other thread runs
// unless libcurl reports itself thread-safe (CURL_VERSION_THREADSAFE, from 7.84), so every program
// calls this in main before it starts a thread or constructs QApplication (which starts the window
// system's). Never throws: a failure is reported by initLibraries once a window can show it.
void setUpLibraries();

// Throws when libcurl could not be set up, as nothing can be fetched then; sets both libraries up
// first if nothing has. The window and every request call it.
void initLibraries();

}  // namespace nuv
