#!/usr/bin/env python3
"""bench/web_player.py [--rounds N]: the browser player's size and its time to the first frame of
the 999-frame benchmark document, beside the native tool loading the same document.

 1. Builds the page (scripts/build-web into build-web/) and, in build-bench/ (Release,
    XKD_BENCH=ON), the tool and bench/tools/sheet_document.cpp, which writes the document of
    999 distinct frames of ten layers at 768 x 576 that bench/export.sh exports.
 2. Prints the bytes of the page's HTML, JavaScript and WebAssembly, and of the single-file page.
 3. Repeats, interleaved: headless Chromium in a fresh profile (nothing compiled or cached from
    an earlier round) opens index.html?src=LONG.KD&sheet=0&frame=1&bare=1 from a server on
    127.0.0.1 and the page's own clock gives, from the start of the navigation, when the module
    had started, the document had arrived, it was loaded, and the first frame was drawn; and
    `xkd info --sheets LONG.KD`, which loads the whole document natively in a process of its own.
 4. Prints the medians and the ratio of the page's first frame to the native load.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "browser"))
import chromium  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    rounds = parser.parse_args().rounds

    web = ROOT / "build-web"
    build = ROOT / "build-bench"
    subprocess.run([str(ROOT / "scripts" / "build-web")], check=True, stdout=subprocess.DEVNULL)
    if not (build / "build.ninja").exists():
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DXKD_BENCH=ON"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j", "4", "--target", "xkd-cli", "xkd",
                    "xkd_sheet_document"], check=True, stdout=subprocess.DEVNULL)

    sizes = {name: (web / name).stat().st_size for name in
             ["index.html", "player.css", "player.js", "save.js", "xkd.js", "xkd.wasm",
              "xkd-player.html"]}
    print("page bytes: HTML %(index.html)d, CSS %(player.css)d, JS %(player.js)d + %(save.js)d"
          " + %(xkd.js)d (module), WebAssembly %(xkd.wasm)d; single file %(xkd-player.html)d"
          % sizes)
    print("  total served over HTTP: %d" % sum(v for k, v in sizes.items() if k != "xkd-player.html"))

    with tempfile.TemporaryDirectory(prefix="xkd-web-bench-") as scratch:
        site = pathlib.Path(scratch)
        for name in sizes:
            shutil.copy(web / name, site / name)
        document = subprocess.run([str(build / "xkd_sheet_document"), str(site), "999", "LONG.KD"],
                                  check=True, capture_output=True, text=True).stdout.strip()
        print("document: %s, %d bytes" % (pathlib.Path(document).name, os.path.getsize(document)))
        page, native = [], []
        with chromium.StaticServer(site) as server:
            for _ in range(rounds):
                with chromium.Chromium() as browser:
                    tab = browser.page()
                    tab.open(server.url("index.html?src=LONG.KD&sheet=0&frame=1&bare=1"))
                    title = tab.wait_title(lambda t: t == "xkd ready" or t.startswith("xkd error"))
                    if title != "xkd ready":
                        sys.exit("the page says " + title)
                    page.append(tab.evaluate("xkdPlayer.marks"))
                start = time.perf_counter()
                subprocess.run([str(build / "xkd"), "info", "--sheets", document], check=True,
                               stdout=subprocess.DEVNULL)
                native.append((time.perf_counter() - start) * 1000)

    def median(key):
        return statistics.median(m[key] for m in page)

    print("page, median of %d cold starts (ms from navigation): module %.0f, document fetched"
          " %.0f, loaded %.0f, first frame %.0f" % (rounds, median("module"), median("fetched"),
                                                   median("loaded"), median("frame")))
    print("  load in the page (fetched to loaded): %.0f ms; first frame composed and drawn: %.0f ms"
          % (statistics.median(m["loaded"] - m["fetched"] for m in page),
             statistics.median(m["frame"] - m["loaded"] for m in page)))
    print("native xkd info --sheets (process, load): median %.0f ms" % statistics.median(native))
    print("ratio page first frame / native load: %.2f" % (median("frame") / statistics.median(native)))


if __name__ == "__main__":
    main()
