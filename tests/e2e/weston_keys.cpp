// SPDX-License-Identifier: GPL-3.0-or-later
// A keyboard for a headless weston, which has none: a compositor module that adds a seat with a
// keyboard and types what is written to the named pipe in $NUV_WESTON_KEYS, one chord a line
// ("ctrl+q", "alt+y", "return"). Weston gives a newly shown window the keyboard, so the chord
// reaches the window that came last, as a user's would.
//   weston --backend=headless-backend.so --modules=/path/to/weston_keys.so
#include <fcntl.h>
#include <libweston/libweston.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Exported by libweston for its back-ends, but not declared in its installed headers.
extern "C" {
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor, const char* name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update);
}

namespace {

struct Keyboard {
    weston_compositor* compositor = nullptr;
    weston_seat seat{};
    int pipe = -1;
    std::string pending;
};

const std::map<std::string, uint32_t>& keyCodes()
{
    static const std::map<std::string, uint32_t> codes = [] {
        std::map<std::string, uint32_t> map{{"ctrl", KEY_LEFTCTRL}, {"alt", KEY_LEFTALT}, {"shift", KEY_LEFTSHIFT},
                                            {"return", KEY_ENTER},  {"escape", KEY_ESC},  {"tab", KEY_TAB},
                                            {"space", KEY_SPACE}};
        const uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                    KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                    KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        for (char c = 'a'; c <= 'z'; ++c)
            map[std::string(1, c)] = letters[c - 'a'];
        return map;
    }();
    return codes;
}

void press(Keyboard& keyboard, uint32_t key, wl_keyboard_key_state state)
{
    timespec now{};
    weston_compositor_get_time(&now);
    notify_key(&keyboard.seat, &now, key, state, STATE_UPDATE_AUTOMATIC);
}

// Presses the chord's keys in order and lets them go in reverse.
void type(Keyboard& keyboard, const std::string& chord)
{
    std::vector<uint32_t> keys;
    std::stringstream parts(chord);
    for (std::string name; std::getline(parts, name, '+');) {
        const auto code = keyCodes().find(name);
        if (code == keyCodes().end()) {
            weston_log("weston_keys: no key named '%s'\n", name.c_str());
            return;
        }
        keys.push_back(code->second);
    }
    for (uint32_t key : keys)
        press(keyboard, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        press(keyboard, *key, WL_KEYBOARD_KEY_STATE_RELEASED);
    weston_log("weston_keys: typed %s\n", chord.c_str());
}

int onReadable(int fd, uint32_t, void* data)
{
    Keyboard& keyboard = *static_cast<Keyboard*>(data);
    char buffer[256];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        keyboard.pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = keyboard.pending.find('\n')) != std::string::npos;) {
        const std::string line = keyboard.pending.substr(0, end);
        keyboard.pending.erase(0, end + 1);
        if (!line.empty())
            type(keyboard, line);
    }
    return 0;
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char**)
{
    const char* path = std::getenv("NUV_WESTON_KEYS");
    if (!path) {
        weston_log("weston_keys: NUV_WESTON_KEYS names no pipe\n");
        return -1;
    }
    // Opened for writing too, so that a writer that comes and goes is never the end of it.
    const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        weston_log("weston_keys: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    auto* keyboard = new Keyboard;  // lives as long as the compositor
    keyboard->compositor = compositor;
    keyboard->pipe = fd;
    weston_seat_init(&keyboard->seat, compositor, "nuv-test-keyboard");
    if (weston_seat_init_keyboard(&keyboard->seat, nullptr) < 0) {
        weston_log("weston_keys: the seat has no keyboard\n");
        return -1;
    }
    if (!wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), fd, WL_EVENT_READABLE, onReadable,
                              keyboard)) {
        weston_log("weston_keys: cannot watch %s\n", path);
        return -1;
    }
    weston_log("weston_keys: ready\n");
    return 0;
}
