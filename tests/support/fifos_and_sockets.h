#pragma once
// FIFOs and sockets that tests make in their own folders (POSIX only).
//
// What a reader at a FIFO receives while something runs. The reader holds the FIFO
// open from before the run, whatever becomes of its name, and gives up once the run has ended
// and nothing more comes, so that a writer that never writes into it fails a test rather than
// hanging it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

inline std::string readFifoWhile(const std::string& fifo, const std::function<void()>& run) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string received;
    std::atomic<bool> ended = false;
    std::thread reader([&] {
        bool written = false;  // before a writer comes, a read finds the end at once
        for (int idle = 0; idle < 10;) {
            pollfd wait{fd, POLLIN, 0};
            (void)poll(&wait, 1, 100);
            char buffer[1 << 16];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, std::size_t(n));
                written = true;
                idle = 0;
            } else if (n == 0 && written) {
                break;
            } else if (ended) {
                ++idle;
            }
        }
    });
    run();
    ended = true;
    reader.join();
    close(fd);
    return received;
}

// Makes a socket at `path` (bound, then closed: the name stays); whether it could.
inline bool makeSocketAt(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0) return false;
    const bool bound =
        bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(listener);
    return bound;
}
