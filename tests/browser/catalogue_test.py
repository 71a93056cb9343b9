"""The catalogue `xkd collection page` writes, in headless Chromium: every poster loads, every
movie link answers, each Play link opens the player on the document as it was kept and shows the
frame the poster shows, the search filters by title and path, a hostile title stays text, the
page works from disk and says what it cannot do there, and a catalogue of 100,000 documents
draws its first screen fast.

    python3 tests/browser/catalogue_test.py [--xkd build/xkd] [--web build-web]

The collection is made in the test's scratch folder as `xkd collection run` leaves it: documents
made with `xkd make`, their volumes kept under data/PATH/original, posters from `xkd frames`,
movies from `xkd export --format`, and a plan and ledger records written as the run writes them.
The page is served from that folder on 127.0.0.1 at a free port for the length of the test.
"""

import argparse
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import chromium  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
OPTIONS = argparse.Namespace(xkd=str(ROOT / "build" / "xkd"), web=str(ROOT / "build-web"))

# How long the first screen of 100,000 documents may take, from the navigation's start, on a
# loaded CI machine of 2 cores; on an idle workstation it takes a small part of this.
FIRST_SCREEN_BOUND_MS = 3000


def example_manifest(**fields):
    """examples/bounce.json with its files named from anywhere."""
    manifest = json.loads((EXAMPLES / "bounce.json").read_text())
    for entry in manifest["pictures"] + [manifest["sound"]]:
        entry["file"] = str(EXAMPLES / entry["file"])
    return {**manifest, **fields}


def picture(name, file, **fields):
    return {"name": name, "file": str(EXAMPLES / file), **fields}


# (plan path, manifest, volume size or None). The title of the second is markup that would make
# an element #i if it were read as HTML (a title holds at most 12 characters); its folder's name
# holds every character an address gives a meaning to, and its volumes' names a ',' (which also
# separates the player's volumes).
DOCUMENTS = [
    ("cd1/anim/BOUNCE.KD", example_manifest(), None),
    ("cd1/<img src=x onerror=window.injected=1> #?%&;/TWO,1.KD",
     example_manifest(header={"version": 13, "title": "<b id=i>&lt;"}), 40000),
    ("cd2/TALL.KD", {
        "header": {"version": 7, "title": "Tall"},
        "pictures": [picture("sky", "sky.png"), picture("ball", "ball2.png", family="green", encoding=6),
                     picture("card", "card.png", chunk=22, encoding=4)],
        "sheets": [{"frames": [["sky", "ball"], ["sky", "card"]], "rate": 5},
                   {"frames": [["card"], ["sky", "ball"], ["card", "ball"]], "rate": 8}],
    }, None),
]
FAILED = "cd2/BROKEN.KD"
WAITING = "cd3/LATER.KD"


def run(*args, **kwargs):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True, **kwargs)


def rgb(png):
    """The RGB bytes of a PNG file or of PNG bytes, decoded by FFmpeg."""
    source = {"args": ["-i", str(png)]} if isinstance(png, pathlib.Path) else {
        "args": ["-f", "png_pipe", "-i", "-"], "input": png}
    return subprocess.run(["ffmpeg", "-v", "error", *source["args"], "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], input=source.get("input"),
                          capture_output=True, check=True).stdout


def sha256_of(*files):
    digest = hashlib.sha256()
    for f in files:
        digest.update(pathlib.Path(f).read_bytes())
    return digest.hexdigest()


def plan_head(documents):
    return {"kind": "plan", "version": 1, "xkd": "0.1", "made": "2027-01-03T18:00:00Z",
            "documents": documents, "skipped": 0}


def plan_line(index, path, volumes, header):
    """The plan's record of a document whose volumes (files, the first first) are given."""
    return {"kind": "document", "index": index, "path": path, "source": str(volumes[0]),
            "size": sum(v.stat().st_size for v in volumes), "sha256": sha256_of(*volumes),
            "volumes": [{"name": v.name, "source": str(v), "size": v.stat().st_size,
                         "sha256": sha256_of(v)} for v in volumes],
            "header": header}


def make_collection(scratch, out):
    """Makes OUT as a run leaves it; the plan's paths and the header each document's info gives."""
    made = scratch / "made"
    plan = []
    records = []
    infos = {}
    for index, (path, manifest, volume_size) in enumerate(DOCUMENTS):
        source = made / path
        source.parent.mkdir(parents=True, exist_ok=True)
        manifest_file = made / f"{index}.json"
        manifest_file.write_text(json.dumps({**manifest, **({"volumeSize": volume_size} if volume_size else {})}))
        volumes = [pathlib.Path(p) for p in run(OPTIONS.xkd, "make", "-y", manifest_file, "-o", source).stdout.splitlines()]
        info = json.loads(run(OPTIONS.xkd, "info", source, "--sheets", "--json").stdout)
        infos[path] = info
        folder = out / "data" / path
        (folder / "original").mkdir(parents=True)
        outputs = []
        for v in volumes:
            shutil.copy(v, folder / "original" / v.name)
            outputs.append(f"original/{v.name}")
        for s in info["sheetList"]:
            n = s["sheet"]
            frames = scratch / "frames" / str(index) / str(n)
            run(OPTIONS.xkd, "frames", source, "--sheet", n, "--out", frames)
            shutil.copy(frames / "frame-0001.png", folder / f"sheet-{n}.png")
            for kind in ("mp4", "mkv"):
                run(OPTIONS.xkd, "export", source, "--sheet", n, "--format", kind, "-o", folder / f"sheet-{n}.{kind}")
            outputs += [f"sheet-{n}.png", f"sheet-{n}.mp4", f"sheet-{n}.mkv"]
        header = {"title": info["title"], "date": info["date"], "time": info["time"],
                  "width": info["width"], "height": info["height"], "pictures": info["pictures"],
                  "sheets": info["sheets"], "sounds": info["sounds"], "version": 13}
        plan.append(plan_line(index, path, volumes, header))
        records.append({
            "kind": "document", "index": index, "path": path, "share": "0/1", "status": "done",
            "input": {"sha256": plan[-1]["sha256"], "size": plan[-1]["size"]},
            "outputs": [{"path": f"data/{path}/{o}", "size": (folder / o).stat().st_size,
                         "sha256": sha256_of(folder / o)} for o in outputs],
            "warnings": [],
            "catalogue": {**{k: header[k] for k in ("title", "date", "time", "width", "height")},
                          "sheets": [{"number": s["sheet"], "frames": s["frames"], "rate": s["rate"],
                                      "seconds": s["duration"]} for s in info["sheetList"]]},
            "xkd": "0.1", "host": "test", "pid": 1, "started": "2027-01-03T18:00:00Z",
            "finished": "2027-01-03T18:00:01Z", "seconds": 1.0})
    for path in (FAILED, WAITING):
        broken = made / path
        broken.parent.mkdir(parents=True, exist_ok=True)
        broken.write_bytes(b"\0\x0d\0")
        plan.append(plan_line(len(plan), path, [broken], {}))
    records.append({"kind": "document", "index": 3, "path": FAILED, "share": "0/1",
                    "status": "failed", "reason": "it is cut short", "input": {"sha256": plan[3]["sha256"]},
                    "outputs": [], "finished": "2027-01-03T18:00:02Z"})
    plan.sort(key=lambda line: line["path"].encode())
    for index, line in enumerate(plan):
        line["index"] = index
    (out / "plan.jsonl").write_text("".join(json.dumps(line) + "\n" for line in [plan_head(len(plan))] + plan))
    (out / "ledger").mkdir()
    (out / "ledger" / "share-0-of-1.test.1.jsonl").write_text("".join(json.dumps(r) + "\n" for r in records))
    return [line["path"] for line in plan], infos


# What the page shows of each row drawn.
ROWS = """[...document.querySelectorAll('#rows .row')].map((r) => ({
  title: r.querySelector('.title').textContent, path: r.querySelector('.path').textContent,
  facts: r.querySelector('.facts').textContent,
  links: [...r.querySelectorAll('.links a')].map((a) => [a.textContent, a.href]),
  posters: [...r.querySelectorAll('img')].map((i) => [i.className, i.complete, i.naturalWidth]) }))"""
STATE = "window.xkdCatalogue && xkdCatalogue.state"


class CatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="xkd-catalogue-"))
        cls.out = cls.scratch / "out"
        cls.out.mkdir()
        cls.paths, cls.infos = make_collection(cls.scratch, cls.out)
        page = run(OPTIONS.xkd, "collection", "page", cls.out, "--player", OPTIONS.web)
        assert page.stdout == f"{cls.out}/index.html\n", page.stdout + page.stderr
        cls.server = chromium.StaticServer(cls.scratch).__enter__()
        cls.browser = chromium.Chromium().__enter__()
        cls.page = cls.browser.page()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def open_catalogue(self, url):
        self.page.open(url)
        state = self.page.wait_for(f"!!({STATE} && {STATE}.complete && {STATE}.firstScreenMs !== null)", True)
        self.assertTrue(state, f"{url}: the catalogue did not load")
        return self.page.evaluate(STATE)

    def test_the_catalogue_shows_each_converted_document_and_its_links_answer(self):
        self.open_catalogue(self.server.url("out/index.html"))
        done = [p for p in self.paths if p not in (FAILED, WAITING)]
        self.assertEqual(self.page.evaluate("document.getElementById('summary').textContent").split(". Page made")[0],
                         "3 documents of 5 in the plan are converted; 1 failed; 1 not yet converted")
        self.assertEqual(self.page.evaluate("document.getElementById('notice').hidden"), True)
        self.page.wait_for("[...document.images].every((i) => i.complete)", True)
        rows = self.page.evaluate(ROWS)
        self.assertEqual([r["path"] for r in rows], done)
        for row in rows:
            info = self.infos[row["path"]]
            with self.subTest(path=row["path"]):
                # The title as the document holds it, as text: markup in it makes no element.
                self.assertEqual(row["title"], info["title"])
                self.assertEqual(row["posters"], [["poster", True, info["width"]]])
                # Date and time as the header holds them, without the spaces that pad them there.
                self.assertTrue(row["facts"].startswith(
                    f"{info['date'].strip()} {info['time'].strip()} · {info['width']} × {info['height']} · "),
                    row["facts"])
                sheets = len(info["sheetList"])
                self.assertIn(f" · {sheets} sheet", row["facts"])
                self.assertEqual([text for text, _ in row["links"]], ["Play", "MP4", "MKV"] * sheets)
                # Every movie link answers with the movie's bytes.
                for text, href in row["links"]:
                    if text == "Play":
                        continue
                    number, kind = href.rsplit("/sheet-", 1)[1].split(".")
                    with urllib.request.urlopen(href) as answer:
                        self.assertEqual(answer.read(), (self.out / "data" / row["path"] / f"sheet-{number}.{kind}").read_bytes())
        self.assertIsNone(self.page.evaluate("document.getElementById('i')"))
        self.assertIsNone(self.page.evaluate("window.injected"))
        self.assertEqual(self.page.exceptions(), [])

    def test_each_play_link_shows_the_frame_of_the_poster_from_the_kept_volumes(self):
        self.open_catalogue(self.server.url("out/index.html"))
        rows = self.page.evaluate(ROWS)
        for row in rows:
            for number, (_, href) in enumerate(link for link in row["links"] if link[0] == "Play"):
                with self.subTest(path=row["path"], sheet=number):
                    self.page.open(href + "&bare=1")
                    title = self.page.wait_title(lambda t: t == "xkd ready" or t.startswith("xkd error: "))
                    self.assertEqual(title, "xkd ready")
                    # Every volume came: the load leaves nothing out.
                    self.assertEqual(self.page.evaluate("document.getElementById('report').hidden"), True)
                    info = self.infos[row["path"]]
                    shot = self.page.screenshot(0, 0, info["width"], info["height"])
                    poster = self.out / "data" / row["path"] / f"sheet-{number}.png"
                    self.assertTrue(rgb(shot) == rgb(poster.read_bytes()), "the player's frame 1 is not the poster")

    def test_the_search_finds_titles_and_paths_whatever_the_case(self):
        self.open_catalogue(self.server.url("out/index.html"))
        cases = [("tall", ["cd2/TALL.KD"]), ("BOUNCE", ["cd1/anim/BOUNCE.KD"]),
                 ("<b id", [DOCUMENTS[1][0]]), ("cd1 two,1", [DOCUMENTS[1][0]]),
                 ("cd1", [DOCUMENTS[0][0], DOCUMENTS[1][0]]), ("broken", []), ("", None)]
        for text, found in cases:
            with self.subTest(search=text):
                done = [p for p in self.paths if p not in (FAILED, WAITING)]
                expected = done if found is None else [p for p in done if p in found]
                self.page.evaluate("(() => { const s = document.getElementById('search'); s.focus(); s.select(); })()")
                self.page.send("Input.insertText", {"text": text}) if text else self.page.send(
                    "Input.dispatchKeyEvent", {"type": "keyDown", "key": "Delete", "code": "Delete",
                                               "windowsVirtualKeyCode": 46})
                self.assertEqual(self.page.wait_for(f"{STATE}.matching", len(expected)), len(expected))
                self.assertEqual(self.page.wait_for(
                    "[...document.querySelectorAll('#rows .path')].map((p) => p.textContent)", expected), expected)

    def test_from_disk_the_catalogue_works_and_says_the_player_needs_a_server(self):
        state = self.open_catalogue((self.out / "index.html").as_uri())
        self.assertEqual(state["entries"], 3)
        notice = self.page.evaluate("document.getElementById('notice').textContent")
        self.assertIn("opened from disk", notice)
        self.assertIn("the player cannot fetch documents from disk", notice)
        self.page.wait_for("[...document.images].every((i) => i.complete)", True)
        self.assertEqual([p for r in self.page.evaluate(ROWS) for p in r["posters"]],
                         [["poster", True, self.infos[p]["width"]] for p in self.paths if p in self.infos])

    def test_without_the_player_the_page_says_so_and_has_no_play_links(self):
        # A copy of the tool with nothing beside it, so that no player is found.
        tool = self.scratch / "bare" / "xkd"
        tool.parent.mkdir()
        shutil.copy(OPTIONS.xkd, tool)
        alone = self.scratch / "alone"
        shutil.copytree(self.out, alone, ignore=shutil.ignore_patterns("player", "catalogue", "index.html"))
        said = run(tool, "collection", "page", alone)
        self.assertIn("warning: the browser player was not found", said.stderr)
        self.open_catalogue(self.server.url("alone/index.html"))
        self.assertIn("The browser player was not found when this page was made",
                      self.page.evaluate("document.getElementById('notice').textContent"))
        rows = self.page.evaluate(ROWS)
        self.assertEqual(len(rows), 3)
        self.assertEqual({text for r in rows for text, _ in r["links"]}, {"MP4", "MKV"})

    def test_a_catalogue_of_100000_documents_draws_its_first_screen_fast(self):
        count = 100000
        big = self.scratch / "big"
        (big / "ledger").mkdir(parents=True)
        lines = [json.dumps(plan_head(count))]
        records = []
        for i in range(count):
            path = f"set{i // 1000:03d}/DOC{i:06d}.KD"
            lines.append(json.dumps({"kind": "document", "index": i, "path": path, "source": "/m/" + path,
                                     "size": 1000 + i, "sha256": f"{i:064x}",
                                     "volumes": [{"name": f"DOC{i:06d}.KD", "source": "/m/" + path,
                                                  "size": 1000 + i, "sha256": f"{i:064x}"}], "header": {}}))
            records.append(json.dumps({
                "kind": "document", "index": i, "path": path, "share": "0/1", "status": "done",
                "input": {"sha256": f"{i:064x}", "size": 1000 + i},
                "outputs": [{"path": f"data/{path}/{o}", "size": 1, "sha256": "0"} for o in
                            ("sheet-0.png", "sheet-0.mp4", "sheet-0.mkv", f"original/DOC{i:06d}.KD")],
                "catalogue": {"title": f"Title {i:06d}", "date": "26/12/1996", "time": "14:05",
                              "width": 320, "height": 240,
                              "sheets": [{"number": 0, "frames": 120, "rate": 12, "seconds": 10.0}]},
                "finished": "2027-01-03T18:00:01Z"}))
        (big / "plan.jsonl").write_text("\n".join(lines) + "\n")
        (big / "ledger" / "share-0-of-1.test.1.jsonl").write_text("\n".join(records) + "\n")
        start = time.monotonic()
        run(OPTIONS.xkd, "collection", "page", big, "--player", OPTIONS.web)
        written = time.monotonic() - start

        state = self.open_catalogue(self.server.url("big/index.html"))
        first = self.page.evaluate(f"{STATE}.firstScreenMs")
        loaded = self.page.evaluate("performance.now()")
        self.assertEqual(state["entries"], count)
        rows = self.page.evaluate(ROWS)
        self.assertGreater(len(rows), 4)
        self.assertLess(len(rows), 40, "only the rows in sight are drawn")
        self.assertEqual(rows[0]["title"], "Title 000000")
        # Anywhere in the list, the rows drawn are those in sight.
        self.page.evaluate("window.scrollTo(0, 120 * 77777), 0")
        self.page.wait_for("[...document.querySelectorAll('#rows .title')].some((t) => t.textContent === 'Title 077780')", True)
        start = self.page.evaluate("performance.now()")
        self.page.evaluate("(() => { const s = document.getElementById('search'); s.focus(); })()")
        self.page.send("Input.insertText", {"text": "doc09999"})
        self.assertEqual(self.page.wait_for(f"{STATE}.matching", 10), 10)
        searched = self.page.evaluate("performance.now()") - start
        print(f"\n  100,000 documents: page written in {written:.2f} s, first screen at {first:.0f} ms, "
              f"every part in by {loaded:.0f} ms, a search answered within {searched:.0f} ms",
              file=sys.stderr)
        self.assertLess(first, FIRST_SCREEN_BOUND_MS)
        self.assertEqual(self.page.exceptions(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xkd", default=OPTIONS.xkd, help="the xkd tool (default: build/xkd)")
    parser.add_argument("--web", default=OPTIONS.web, help="the built player (default: build-web)")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.xkd = os.path.abspath(OPTIONS.xkd)
    OPTIONS.web = os.path.abspath(OPTIONS.web)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
