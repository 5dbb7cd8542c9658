// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/player/detail/MpvLibrary.h"

#include "core/Error.h"

#include <dlfcn.h>
#include <string>

namespace nuv {

namespace {

// The name Debian's libmpv2 package installs; its major version is the client API's.
constexpr const char* kSoname = "libmpv.so.2";
// The client API version keeps its major number in the upper 16 bits: 0x20003 >> 16 gives 2,
// whatever the minor number is.
static_assert(MPV_CLIENT_API_VERSION >> 16 == 2, "the header must match the library loaded by kSoname");

// An empty failure means that every pointer in functions is set; otherwise some or all of them are
// null and must not be called.
struct Loaded {
    MpvLibrary functions{};
    std::string failure;
};

// Function is deduced from the field passed in, so the cast takes its signature from mpv's header.
// Nothing checks that the name given belongs to that field: a mismatched pair would compile.
template <class Function>
void resolve(void* library, const char* name, Function& function, std::string& failure)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing name is kept; later lookups still run but leave the message alone.
    if (!function && failure.empty())
        failure = std::string("The media player library lacks ") + name + ".";
}

Loaded load()
{
    Loaded loaded;
    // Never closed: libmpv's threads and exit handlers may outlive any one player.
    void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message as it returns it, so it is called once and the result kept;
        // it may be null.
        const char* reason = dlerror();
        loaded.failure = std::string("The media player library cannot be loaded: ") + (reason ? reason : kSoname);
        return loaded;
    }
    MpvLibrary& f = loaded.functions;
    std::string& failure = loaded.failure;
    resolve(library, "mpv_client_api_version", f.clientApiVersion, failure);
    resolve(library, "mpv_create", f.create, failure);
    resolve(library, "mpv_initialize", f.initialize, failure);
    resolve(library, "mpv_terminate_destroy", f.terminateDestroy, failure);
    resolve(library, "mpv_set_option_string", f.setOptionString, failure);
    resolve(library, "mpv_set_property", f.setProperty, failure);
    resolve(library, "mpv_set_property_string", f.setPropertyString, failure);
    resolve(library, "mpv_command", f.command, failure);
    resolve(library, "mpv_command_ret", f.commandRet, failure);
    resolve(library, "mpv_free_node_contents", f.freeNodeContents, failure);
    resolve(library, "mpv_wait_event", f.waitEvent, failure);
    resolve(library, "mpv_request_log_messages", f.requestLogMessages, failure);
    resolve(library, "mpv_observe_property", f.observeProperty, failure);
    resolve(library, "mpv_set_wakeup_callback", f.setWakeupCallback, failure);
    resolve(library, "mpv_error_string", f.errorString, failure);
    return loaded;
}

}  // namespace

const MpvLibrary& mpvLibrary()
{
    // Initialised once, even with several threads calling. As load() records a failure instead of
    // throwing, a failed load is not tried again: each later call throws the same message.
    static const Loaded loaded = load();
    if (!loaded.failure.empty())
        throw Error(loaded.failure);
    return loaded.functions;
}

}  // namespace nuv
