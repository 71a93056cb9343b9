/*
 * Serves the files of one folder over loopback HTTP from threads of the test process, has a
 * headless Chromium load a page from there, and collects what the page POSTs. The opening call
 * starts the listener, spawns the browser and sleeps on a condition variable, while connection
 * threads answer requests and store each POST body under its path. One mutex guards the stored
 * bodies and the list of threads; the stop flag is atomic. Destruction stops the server and joins
 * its threads before their shared state is freed.
 */
#include "support/browser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/file_fixtures.h"

extern char** environ;

namespace fs = std::filesystem;

// The first candidate this process may execute wins. With neither, the empty result makes open()
// return nullopt before any server starts.
std::string chromiumPath() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

namespace {

// Only the last extension counts, and in lower case: "clip.webm" gives video/webm, "CLIP.WEBM" the
// default at the end.
std::string contentType(const fs::path& file) {
    const std::string e = file.extension().string();
    if (e == ".html") return "text/html; charset=utf-8";
    if (e == ".js") return "text/javascript";
    if (e == ".json") return "application/json";
    if (e == ".mp4") return "video/mp4";
    if (e == ".webm") return "video/webm";
    if (e == ".wasm") return "application/wasm";
    return "application/octet-stream";
}

// send() may take fewer bytes than it is offered, so the loop goes on from the count already sent.
// False means that the connection failed part way.
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, a browser that closed its end early would raise SIGPIPE, which by
        // default ends the whole test process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Header names match without regard to case. A missing header and an empty one both give "".
std::string headerValue(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        // The length test comes first because it keeps the index name.size() inside the line.
        if (line.size() > name.size() + 1 &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
            std::string value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
            // getline splits at '\n' only, so the '\r' of the line end is still there.
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.pop_back();
            return value;
        }
    }
    return "";
}

}  // namespace

// One connection at a time on a thread of its own; each answers one request and closes.
struct BrowserPage::Server {
    int listener = -1;
    int port = 0;
    std::string folder;
    // Read by the acceptor and the connection threads without the mutex, hence atomic.
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    // Threads that have finished stay here too, until stop() joins them.
    std::vector<std::thread> connections;
    // Guards connections and posted; changed is waited on with it.
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::string> posted;

    // The acceptor starts last, when the socket is listening and port is known. After a failure
    // the listener is left for stop() to close.
    bool start() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads which one it was.
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { acceptLoop(); });
        return true;
    }

    void acceptLoop() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The wait ends every 100 ms, so that the loop notices stopping even when nobody
            // connects.
            if (poll(&p, 1, 100) <= 0) continue;
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A connection that stays silent makes recv fail after five seconds. Its thread then
            // ends, where stop() would otherwise wait for it in join.
            timeval wait{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            std::lock_guard<std::mutex> guard(lock);
            connections.emplace_back([this, fd] {
                answer(fd);
                close(fd);
            });
        }
    }

    void answer(int fd) {
        std::string request;
        char buffer[65536];
        size_t headEnd;
        // The head can arrive in several pieces, and the last piece may already hold the start of
        // the body, which is kept below.
        while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || stopping) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = request.substr(0, headEnd);
        std::string body = request.substr(headEnd + 4);
        std::istringstream first(head);
        std::string method, target;
        first >> method >> target;
        const size_t query = target.find('?');
        // Without a '?', query is npos and substr keeps the whole target; "/page.html?x=1" gives
        // "/page.html".
        const std::string path = target.substr(0, query);

        if (method == "POST") {
            const std::string length = headerValue(head, "Content-Length");
            const size_t want = length.empty() ? 0 : std::stoul(length);
            // The rest of the body is read up to Content-Length; a connection that ends sooner
            // stores nothing.
            while (body.size() < want) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                body.append(buffer, static_cast<size_t>(n));
            }
            (void)sendAll(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            std::lock_guard<std::mutex> guard(lock);
            // A second POST to the same path replaces the first body.
            posted[path] = body.substr(0, want);
            changed.notify_all();
            return;
        }
        // Only plain names inside the folder are served.
        const std::string name = path.substr(1);
        if (name.empty() || name.find('/') != std::string::npos ||
            name.find("..") != std::string::npos || !fs::is_regular_file(fs::path(folder) / name)) {
            (void)sendAll(
                fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::ifstream in(fs::path(folder) / name, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        // Media elements ask for ranges; one range "bytes=A-" or "bytes=A-B" is answered.
        size_t from = 0, to = content.empty() ? 0 : content.size() - 1;
        const std::string range = headerValue(head, "Range");
        const bool partial = range.rfind("bytes=", 0) == 0 && !content.empty();
        if (partial) {
            const std::string spec = range.substr(6);
            const size_t dash = spec.find('-');
            // Both ends are inclusive. For 1000 bytes, "bytes=200-" keeps to at 999 and sends 800
            // bytes; "bytes=200-5000" is cut to the same range.
            from = std::stoul(spec.substr(0, dash));
            if (dash + 1 < spec.size())
                to = std::min(to, size_t(std::stoul(spec.substr(dash + 1))));
            if (from > to) from = to;
        }
        std::string reply = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: " + contentType(name) + "\r\nAccept-Ranges: bytes\r\n";
        reply += "Cache-Control: no-store\r\nConnection: close\r\n";
        if (partial) {
            reply += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
                     "/" + std::to_string(content.size()) + "\r\n";
        }
        const std::string part = content.empty() ? "" : content.substr(from, to - from + 1);
        reply += "Content-Length: " + std::to_string(part.size()) + "\r\n\r\n";
        // A HEAD request gets the same headers, Content-Length included, but no body.
        if (method != "HEAD") reply += part;
        (void)sendAll(fd, reply);
    }

    // The acceptor is joined first, so that no connection can be added afterwards and nothing
    // polls the listener when it is closed.
    void stop() {
        stopping = true;
        if (acceptor.joinable()) acceptor.join();
        std::vector<std::thread> waiting;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The threads are moved out and joined without the mutex: one still storing a POST
            // body needs it to finish.
            waiting.swap(connections);
        }
        for (std::thread& t : waiting) t.join();
        if (listener >= 0) close(listener);
    }
};

BrowserPage::BrowserPage(std::string f) : server(new Server), folder(std::move(f)) {
    // Copied from the member, since f has already been moved from. No socket or thread exists
    // until open().
    server->folder = folder;
}

BrowserPage::~BrowserPage() {
    server->stop();
    delete server;
}

// Meant for one call per object: start() assigns to acceptor, and assigning to a std::thread that
// is still joinable terminates the process. Running out of time is no failure here; the map then
// simply lacks `last`.
std::optional<std::map<std::string, std::string>> BrowserPage::open(const std::string& page,
                                                                    const std::string& last,
                                                                    int seconds) {
    const std::string chromium = chromiumPath();
    if (chromium.empty() || !server->start()) return std::nullopt;
    const TemporaryDirectory profile;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port) + "/" + page;
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--mute-audio",
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--user-data-dir=" + profile.path()};
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back(url);
    // These pointers lead into the strings of args, which must not change or go away before the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string logFile = profile.file("chromium.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: standard output must already be the log when
    // standard error is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that its helper processes end with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The group set above takes effect only with this flag. Group 0 means the child's own pid,
    // which lets kill(-pid) reach the whole group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, chromium.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;

    std::map<std::string, std::string> posted;
    {
        std::unique_lock<std::mutex> guard(server->lock);
        // The condition is tested before sleeping, so a POST that came in already is not missed.
        // The mutex is free during the wait, which lets connection threads store their bodies.
        server->changed.wait_for(guard, std::chrono::seconds(seconds),
                                 [&] { return server->posted.count(last) != 0; });
        posted = server->posted;
    }
    kill(-pid, SIGTERM);
    // Up to 50 waits of 100 ms give the browser about five seconds to end by itself.
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Ends whatever remains of the group. If the loop already collected the browser, the waitpid
    // below just fails at once.
    kill(-pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
    // Read after the browser has ended, and before profile is destroyed on return, which removes
    // the log with its directory.
    std::ifstream in(logFile);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return posted;
}
