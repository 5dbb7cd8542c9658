// SPDX-License-Identifier: GPL-3.0-or-later

// Times a start of the program, from exec to its main window painted on the screen, against the
// bare Qt window (bare_window: the same controls and nothing behind them), started alternately in
// the same run on a private Xvfb display. Given several builds of the program, it starts them all
// in turn with the bare window, so that they can be compared within one run. The program reads its feed from the sample
// feed server, which runs in this process.
//
// The moment of the paint: the display's root is black, the window's background is not, and Qt
// gives its windows no background of their own, so the window reads black until the program has
// painted it. One pixel of bare background is read back until it changes.
//
// Usage: startup_bench [rounds] [program ...]   (default: 10 rounds of the nuv built beside this bench)
#include "FeedServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A window pixel no control covers, in both windows.
constexpr int kProbeX = 300;
constexpr int kProbeY = 60;
constexpr auto kGiveUp = std::chrono::seconds(20);

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void end(pid_t pid, int signal = SIGKILL)
{
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
}

// This process's environment without the display settings, which the bench chooses.
std::vector<std::string> baseEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("NUV_FEED_URL=", 0) != 0)
            env.push_back(text);
    }
    return env;
}

// An Xvfb of our own, black root, no window manager.
class Display {
public:
    Display()
    {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // No reset when the last client leaves: a reset tells the display number again, and Xvfb
        // ends when nobody reads it.
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-noreset", "-br", "-screen",
                      "0", "1024x768x24"},
                     baseEnvironment(), &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        char number[16] = {};
        const ssize_t got = read(ready[0], number, sizeof number - 1);
        close(ready[0]);
        if (got <= 0)
            throw std::runtime_error("Xvfb did not start");
        name_ = ":" + std::string(number, std::strcspn(number, "\n"));
        // Xvfb may still turn the first connection away just after it has told its number.
        for (int attempt = 0;; ++attempt) {
            connection_ = xcb_connect(name_.c_str(), nullptr);
            const int error = xcb_connection_has_error(connection_);
            if (!error)
                break;
            xcb_disconnect(connection_);
            if (attempt == 20) {
                end(pid_, SIGTERM);
                throw std::runtime_error("cannot reach " + name_ + ", error " + std::to_string(error));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Display()
    {
        xcb_disconnect(connection_);
        end(pid_, SIGTERM);  // so that it removes its lock and socket for the next one
    }

    const std::string& name() const { return name_; }

    // The next top-level window mapped, or 0 when none came in time.
    xcb_window_t nextMapped(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    return reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        return 0;
    }

    // Whether the window shows anything but the black it starts with at the probe pixel.
    bool painted(xcb_window_t window)
    {
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, kProbeX, kProbeY, 1, 1, ~0u);
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(connection_, cookie, nullptr), &std::free);
        if (!reply)
            return false;
        const uint8_t* data = xcb_get_image_data(reply.get());
        const int length = xcb_get_image_data_length(reply.get());
        return std::any_of(data, data + std::min(length, 3), [](uint8_t byte) { return byte != 0; });
    }

    // Drops what is left of a window that was closed.
    void drain()
    {
        roundTrip();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

private:
    void roundTrip() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    pid_t pid_ = 0;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

struct Start {
    double mappedMs;
    double paintedMs;
};

Start measure(Display& display, const std::string& program, const std::vector<std::string>& env)
{
    const auto start = Clock::now();
    const pid_t pid = spawn({program}, env);
    const auto deadline = start + kGiveUp;
    const xcb_window_t window = display.nextMapped(deadline);
    const double mapped = msSince(start);
    while (window && !display.painted(window) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const double painted = msSince(start);
    end(pid);
    display.drain();
    if (!window || Clock::now() >= deadline)
        throw std::runtime_error(program + " showed no painted window");
    return {mapped, painted};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<std::string> programs(argv + std::min(argc, 2), argv + argc);
    if (programs.empty())
        programs.push_back(NUV_PROGRAM);
    const std::string bare = BARE_PROGRAM;
    try {
        nuv::tools::FeedServer server;
        server.start();
        // Another display starting or ending at the same moment may take the number Xvfb chose.
        std::unique_ptr<Display> made;
        for (int attempt = 0; !made; ++attempt) {
            try {
                made = std::make_unique<Display>();
            } catch (const std::runtime_error&) {
                if (attempt == 4)
                    throw;
            }
        }
        Display& display = *made;
        std::vector<std::string> env = baseEnvironment();
        env.push_back("DISPLAY=" + display.name());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("NUV_FEED_URL=" + server.feedUrl());

        // The bare window last; every round starts them all, each round one place further along.
        std::vector<std::string> contenders = programs;
        contenders.push_back(bare);
        std::vector<std::vector<Start>> starts(contenders.size());
        // A first round of each, not counted, brings the files into the page cache.
        for (const std::string& contender : contenders)
            measure(display, contender, env);
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                const std::size_t who = (turn + static_cast<std::size_t>(round)) % contenders.size();
                starts[who].push_back(measure(display, contenders[who], env));
            }
        }
        const std::vector<Start>& bareStarts = starts.back();

        auto column = [](const std::vector<Start>& runs, double Start::*field) {
            std::vector<double> values;
            for (const Start& run : runs)
                values.push_back(run.*field);
            return median(values);
        };
        // Against the first program, start by start: the two starts of a round ran moments apart.
        auto paired = [&](std::size_t i) {
            std::vector<double> ratios;
            for (std::size_t round = 0; round < starts[i].size(); ++round)
                ratios.push_back(starts[i][round].paintedMs / starts.front()[round].paintedMs);
            return median(ratios);
        };
        const double barePainted = column(bareStarts, &Start::paintedMs);
        std::printf("%d rounds, medians   mapped      painted   painted / bare", rounds);
        std::printf(programs.size() > 1 ? "   painted / program 1 (by round)\n" : "\n");
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const double painted = column(starts[i], &Start::paintedMs);
            std::printf("  program %zu        %7.1f ms  %7.1f ms  %.3fx", i + 1, column(starts[i], &Start::mappedMs),
                        painted, painted / barePainted);
            if (programs.size() > 1)
                std::printf("           %.3fx", paired(i));
            std::printf("   %s\n", programs[i].c_str());
        }
        std::printf("  bare Qt window   %7.1f ms  %7.1f ms\n", column(bareStarts, &Start::mappedMs), barePainted);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
