// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: nuv-sample-server [--port N] [--pace BYTES_PER_SECOND]\n";
    return 2;
}

// The signals are taken synchronously with sigwait, so nothing runs in a signal handler.
sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    long pace = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                return Usage();
            }
            port = int(value);
        } else if (arg == "--pace" && i + 1 < argc) {
            // The episodes' audio at this many bytes a second, so that a download takes a while.
            char* end = nullptr;
            pace = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || pace <= 0) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    // Blocked before the server's threads exist, so they inherit the mask and only sigwait sees the signals.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    nuv::tools::FeedServer server;
    if (pace > 0) {
        for (const auto& episode : nuv::tools::FeedServer::defaultEpisodes())
            server.misbehave("/audio/" + std::to_string(episode.id) + ".wav",
                             {.bytesPerSecond = static_cast<std::uint64_t>(pace)});
    }
    try {
        server.start(port);
    } catch (const std::exception& e) {
        std::cerr << "nuv-sample-server: " << e.what() << "\n";
        return 1;
    }
    std::cout << server.baseUrl() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
