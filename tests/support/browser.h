#pragma once
// A real browser for the tests: a page and its files served over HTTP on 127.0.0.1 by the test
// process itself, opened in Debian's headless Chromium, which sends what it found back to the
// same server. Chromium gets a fresh profile, no network of its own and no sandbox only when the
// tests run as root (where it refuses to start with one).
//
//     BrowserPage page(folder);                 // serves folder's files: GET /NAME
//     const auto posted = page.open("page.html", "/done", 60);
//     // posted["/done"]: the body the page POSTed to /done; every other POST body by its path
#include <map>
#include <optional>
#include <string>

// The Chromium program, or "" when none is installed.
std::string chromiumPath();

class BrowserPage {
  public:
    explicit BrowserPage(std::string folder);
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // Opens http://127.0.0.1:PORT/PAGE in Chromium and waits until the page POSTs to `last` or
    // `seconds` pass; then ends Chromium. Every body the page POSTed, by path; nullopt when the
    // server or the browser could not be started. Chromium's own output goes to browserLog().
    std::optional<std::map<std::string, std::string>> open(const std::string& page,
                                                           const std::string& last, int seconds);
    const std::string& browserLog() const { return log; }

  private:
    struct Server;
    Server* server;
    std::string folder;
    std::string log;
};
