// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// libmpv for MpvSession's own use. The program does not link it: libmpv and the libraries it
// pulls in are loaded when the first medium is opened, so a start that plays nothing does not pay
// for them. Nothing outside src/platform includes this header.

#include <mpv/client.h>

namespace nuv {

// The libmpv functions the player calls.
struct MpvLibrary {
    decltype(&mpv_client_api_version) clientApiVersion;
    decltype(&mpv_create) create;
    decltype(&mpv_initialize) initialize;
    decltype(&mpv_terminate_destroy) terminateDestroy;
    decltype(&mpv_set_option_string) setOptionString;
    decltype(&mpv_set_property) setProperty;
    decltype(&mpv_set_property_string) setPropertyString;
    decltype(&mpv_command) command;
    decltype(&mpv_command_ret) commandRet;
    decltype(&mpv_free_node_contents) freeNodeContents;
    decltype(&mpv_wait_event) waitEvent;
    decltype(&mpv_request_log_messages) requestLogMessages;
    decltype(&mpv_observe_property) observeProperty;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback;
    decltype(&mpv_error_string) errorString;
};

// Loads libmpv on the first call and stays loaded for the rest of the process. Throws nuv::Error
// when the library, or a function in it, cannot be found.
const MpvLibrary& mpvLibrary();

}  // namespace nuv
