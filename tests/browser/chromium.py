"""Drives Debian's headless Chromium for the browser tests, and serves their files.

Chromium is spoken to over its DevTools pipe (--remote-debugging-pipe: commands in on fd 3,
answers and events out on fd 4, each a JSON text ended by a NUL byte), so nothing but the
standard library is needed and no port is opened. A page is opened in a fresh profile; a test
navigates it, waits for its title, evaluates script in it and takes screenshots.

    with StaticServer(folder) as server, Chromium() as browser:
        page = browser.page()
        page.open(server.url("index.html?src=doc.kd"))
        page.wait_title(lambda t: t.startswith("xkd "))
        png = page.screenshot(0, 0, 320, 240)
"""

import base64
import fcntl
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = os.environ.get("XKD_CHROMIUM") or shutil.which("chromium") or "chromium"


def chromium_flags(profile):
    flags = [
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--remote-debugging-pipe",
        # Pixels exactly as the page drew them: one device pixel per CSS pixel, sRGB untouched.
        "--force-device-scale-factor=1", "--force-color-profile=srgb",
        "--autoplay-policy=no-user-gesture-required", "--mute-audio",
        "--hide-scrollbars", "--window-size=1280,1024",
    ]
    # Chromium's sandbox cannot start as root; as anyone else it stays on.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


class Chromium:
    def __init__(self, timeout=60):
        self.timeout = timeout
        self.next_id = 0
        self.pending = b""
        self.events = []

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="xkd-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def pipes_at_3_and_4():
            # Both ends move above 4 first, so that neither is overwritten by the other's move.
            reading = fcntl.fcntl(to_browser_read, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_write, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        # The descriptors kept open are those the child holds after the move: 3 and 4.
        self.process = subprocess.Popen(
            [CHROMIUM] + chromium_flags(self.profile) + ["about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3, 4), preexec_fn=pipes_at_3_and_4)
        os.close(to_browser_read)
        os.close(from_browser_write)
        return self

    def __exit__(self, *exc):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its DevTools pipe")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, params=None, session=None):
        """Sends one command and returns its result; events that come first are kept."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def page(self):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})
        return Page(self, session["sessionId"])


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.send("Page.enable")
        self.send("Runtime.enable")

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def open(self, url):
        self.send("Page.navigate", {"url": url})

    def evaluate(self, expression):
        """The value of a script expression (awaited when it is a promise), as JSON gives it."""
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_title(self, done, timeout=None):
        """Waits until done(title) holds; returns the title."""
        end = time.monotonic() + (timeout or self.browser.timeout)
        while True:
            title = self.evaluate("document.title")
            if title is not None and done(title):
                return title
            if time.monotonic() > end:
                raise TimeoutError(f"the page's title is still {title!r}")
            time.sleep(0.02)

    def wait_for(self, expression, wanted, timeout=None):
        """Waits until the expression's value is `wanted`; returns the last value."""
        end = time.monotonic() + (timeout or self.browser.timeout)
        while True:
            value = self.evaluate(expression)
            if value == wanted or time.monotonic() > end:
                return value
            time.sleep(0.02)

    def exceptions(self):
        """The texts of the exceptions the page left uncaught (rejected promises included) since
        the last call."""
        self.evaluate("0")  # events sent before this answer are in by now
        mine = [e for e in self.browser.events
                if e.get("sessionId") == self.session and e.get("method") == "Runtime.exceptionThrown"]
        self.browser.events = [e for e in self.browser.events if e not in mine]
        return [e["params"]["exceptionDetails"].get("exception", {}).get("description")
                or e["params"]["exceptionDetails"].get("text") for e in mine]

    def screenshot(self, x, y, width, height):
        """PNG bytes of a rectangle of the page, one pixel per CSS pixel."""
        shot = self.send("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}})
        return base64.b64decode(shot["data"])


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class StaticServer:
    """Serves a folder on 127.0.0.1 at a free port, for the length of a with block."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=str(folder))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)

    def __enter__(self):
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{path}"
