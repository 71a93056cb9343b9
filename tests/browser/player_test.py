"""The browser player against the tool: every frame the page draws is the frame `xkd frames`
writes, pixel for pixel, and the sound it schedules is the sound track of the movie `xkd export`
writes, sample for sample, from the same movie time.

    python3 tests/browser/player_test.py [--xkd build/xkd] [--web build-web]

Documents are made with `xkd make` from manifests in the test, over the pictures and sound of
examples/; the page is served from a scratch folder on 127.0.0.1 for the length of the test.
"""

import argparse
import json
import math
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import wave
import zipfile
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import chromium  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
OPTIONS = argparse.Namespace(xkd=str(ROOT / "build" / "xkd"), web=str(ROOT / "build-web"))
PAGE_FILES = ["index.html", "player.css", "player.js", "save.js", "xkd.js", "xkd.wasm",
              "xkd-player.html"]


def example_manifest(**fields):
    """examples/bounce.json with its files named from anywhere."""
    manifest = json.loads((EXAMPLES / "bounce.json").read_text())
    for entry in manifest["pictures"] + [manifest["sound"]]:
        entry["file"] = str(EXAMPLES / entry["file"])
    return {**manifest, **fields}


def picture(name, file, **fields):
    return {"name": name, "file": str(EXAMPLES / file), **fields}


def sheet(frames, **fields):
    return {"frames": frames, **fields}


# One manifest per display mode, between them every encoding, Huffman packing and the three
# legacy chunks; frames to look at in each.
DOCUMENTS = {
    # The example: mode 0, encodings 2, 7 and 13, Huffman packing, a chunk 21 legacy picture,
    # runs of equal frames and an 8-bit sound that starts at frame 6.
    "BOUNCE.KD": (example_manifest(), [(0, [1, 6, 7, 12, 20])]),
    # Mode 1 (version 11): a chunk 19 picture widened and heightened by 6/5, 16-bit counted
    # records (1) and fill records (3).
    "WIDE.KD": ({
        "header": {"version": 11, "title": "Wide"},
        "pictures": [picture("sky", "sky.png", encoding=13), picture("card", "card.png", chunk=19),
                     picture("ball", "ball1.png", family="red", encoding=1),
                     picture("sun", "sun.png", family="yellow", encoding=3)],
        "sheets": [sheet([["card"], ["sky", "ball"], ["sky", "card", "sun"]], rate=10)],
    }, [(0, [1, 2, 3])]),
    # Mode 2 (version 7): backward encodings 6, 8 and 9, a chunk 22 legacy picture, two sheets.
    "TALL.KD": ({
        "header": {"version": 7, "title": "Tall"},
        "pictures": [picture("sky", "sky.png"), picture("ball", "ball2.png", family="green", encoding=6),
                     picture("sun", "sun.png", family="cyan", encoding=8),
                     picture("ball3", "ball3.png", family="magenta", encoding=9),
                     picture("card", "card.png", chunk=22, encoding=4)],
        "sheets": [sheet([["sky", "ball"], ["sky", "sun", "ball3"]], rate=5),
                   sheet([["card", "sun"], ["sky", "card"], ["ball3"]], rate=8)],
    }, [(0, [1, 2]), (1, [1, 3])]),
    # Mode 3: raw backward units (0), byte fill records (4), Huffman-packed pictures and a chunk
    # 21 picture in 16-bit fill records.
    "LARGE.KD": ({
        "header": {"version": 13, "displayMode": 3, "title": "Large"},
        "pictures": [picture("sky", "sky.png", encoding=2, packing="huffman"),
                     picture("ball", "ball4.png", family="blue", encoding=0),
                     picture("sun", "sun.png", family="grey", encoding=4, packing="huffman"),
                     picture("card", "card.png", chunk=21, encoding=3)],
        "sheets": [sheet([["sky", "ball", "sun"], ["card", None, "sun"]], rate=25)],
    }, [(0, [1, 2])]),
    # Mode 4: the largest frame, ten layers.
    "HUGE.KD": ({
        "header": {"version": 13, "displayMode": 4, "title": "Huge"},
        "pictures": [picture("sky", "sky.png"), picture("card", "card.png", chunk=19),
                     picture("b1", "ball1.png", family="red", encoding=7, packing="huffman"),
                     picture("b2", "ball2.png", family="yellow", encoding=2)],
        "sheets": [sheet([["sky", "b1", "b2", None, "card", "b1", "b2", "sky", "b1", "b2"],
                          ["card"]], rate=12)],
    }, [(0, [1, 2])]),
    # Version 5, mode 0: a chunk 19 picture 20 lines down.
    "OLD.KD": ({
        "header": {"version": 5, "title": "Old"},
        "pictures": [picture("card", "card.png", chunk=19), picture("sun", "sun.png", family="red")],
        "sheets": [sheet([["card", "sun"], ["card"]], rate=4)],
    }, [(0, [1, 2])]),
}


def make_document(folder, name, manifest):
    path = folder / (name + ".json")
    path.write_text(json.dumps(manifest))
    # -y: a test may make a document again in its place.
    run = subprocess.run([OPTIONS.xkd, "make", "-y", str(path), "-o", str(folder / name)],
                         capture_output=True, text=True, check=True)
    return [pathlib.Path(line) for line in run.stdout.split()]


def rgb(png):
    """The RGB bytes of a PNG file or of PNG bytes, decoded by FFmpeg."""
    source = {"args": ["-i", str(png)]} if isinstance(png, pathlib.Path) else {
        "args": ["-f", "png_pipe", "-i", "-"], "input": png}
    return subprocess.run(["ffmpeg", "-v", "error", *source["args"], "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], input=source.get("input"),
                          capture_output=True, check=True).stdout


def movie_sound(movie):
    """The movie's sound track as signed 16-bit samples, channels interleaved, and its start in
    seconds."""
    samples = subprocess.run(["ffmpeg", "-v", "error", "-i", str(movie), "-map", "0:a:0",
                              "-f", "s16le", "-c:a", "pcm_s16le", "-"],
                             capture_output=True, check=True).stdout
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=start_time,sample_rate,channels", "-of", "json", str(movie)],
        capture_output=True, text=True, check=True).stdout)["streams"][0]
    return samples, probe


# The sound the page scheduled at its last play, as signed 16-bit samples, channels interleaved:
# 8-bit samples were made (u - 128) / 128 and 16-bit ones s / 32768, so the products are whole.
SCHEDULED = """(() => {
  const s = xkdPlayer.schedule;
  if (!s) return null;
  const b = s.buffer, channels = [];
  for (let c = 0; c < b.numberOfChannels; c++) channels.push(b.getChannelData(c));
  const out = new Int16Array(b.length * channels.length);
  for (let i = 0; i < b.length; i++)
    for (let c = 0; c < channels.length; c++) out[i * channels.length + c] = Math.round(channels[c][i] * 32768);
  let text = '';
  const bytes = new Uint8Array(out.buffer);
  for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
  return {samples: btoa(text), when: s.when, offset: s.offset, soundStart: s.soundStart,
          soundFrame: s.soundFrame, rate: b.sampleRate, channels: channels.length};
})()"""


# The bytes of the ArrayBuffer a promise gives, in base64.
BYTES_OF = """%s.then(b => { let t = ''; const u = new Uint8Array(b);
  for (let i = 0; i < u.length; i++) t += String.fromCharCode(u[i]); return btoa(t); })"""


def write_png(path, width, height, colour):
    """A PNG of one colour (8-bit RGB)."""
    line = b"\0" + bytes(colour) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(line * height)) + chunk(b"IEND", b""))


def write_wav(path, channels, sample_bytes, rate, seconds):
    """A chord of two tones, loud enough to use every bit of the samples."""
    count = int(rate * seconds)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(sample_bytes)
        out.setframerate(rate)
        frames = bytearray()
        for i in range(count):
            for c in range(channels):
                v = 0.6 * math.sin(2 * math.pi * (220 + 110 * c) * i / rate) + 0.3 * math.sin(i * 0.37)
                frames += struct.pack("<h", int(v * 32767)) if sample_bytes == 2 else bytes([int(v * 127) + 128])
        out.writeframes(bytes(frames))


class PlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = pathlib.Path(tempfile.mkdtemp(prefix="xkd-player-"))
        cls.site = cls.scratch / "site"
        cls.site.mkdir()
        for name in PAGE_FILES:
            shutil.copy(pathlib.Path(OPTIONS.web) / name, cls.site / name)
        cls.server = chromium.StaticServer(cls.site).__enter__()
        cls.browser = chromium.Chromium().__enter__()
        cls.page = cls.browser.page()

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def open(self, query):
        self.page.open(self.server.url("index.html?" + query))
        return self.page.wait_title(lambda t: t == "xkd ready" or t.startswith("xkd error: "))

    def pick_files(self, files):
        """Picks files in the page's file chooser, as a user does, once the module has started."""
        self.page.wait_for("window.xkdPlayer && xkdPlayer.started", True)
        picker = self.page.send("Runtime.evaluate", {"expression": "document.getElementById('files')"})
        self.page.send("DOM.setFileInputFiles", {
            "objectId": picker["result"]["objectId"], "files": [str(f) for f in files]})

    def tool_frames(self, document, sheet_number):
        out = self.scratch / "frames" / f"{document.name}-{sheet_number}"
        subprocess.run([OPTIONS.xkd, "frames", str(document), "--sheet", str(sheet_number),
                        "--out", str(out)], check=True, capture_output=True)
        return out

    def check_frames(self, query, document, sheet_number, frames, width, height):
        expected = self.tool_frames(document, sheet_number)
        for k in frames:
            with self.subTest(document=document.name, sheet=sheet_number, frame=k):
                self.assertEqual(self.open(f"{query}&sheet={sheet_number}&frame={k}&bare=1"), "xkd ready")
                page = self.page.evaluate(
                    "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
                    " return [r.left, r.top, r.width, r.height,"
                    " document.documentElement.offsetWidth, document.documentElement.offsetHeight]; })()")
                self.assertEqual(page, [0, 0, width, height, width, height])
                shot = rgb(self.page.screenshot(0, 0, width, height))
                self.assertTrue(shot == rgb(expected / f"frame-{k:04d}.png"),
                                f"frame {k} differs from xkd frames")

    def test_every_display_mode_and_encoding_draws_the_tool_frames(self):
        for name, (manifest, sheets) in DOCUMENTS.items():
            (document,) = make_document(self.site, name, manifest)
            header = json.loads(subprocess.run([OPTIONS.xkd, "info", str(document), "--json"],
                                               capture_output=True, text=True, check=True).stdout)
            for sheet_number, frames in sheets:
                self.check_frames(f"src={name}", document, sheet_number, frames,
                                  header["width"], header["height"])

    def test_a_document_in_two_volumes(self):
        volumes = make_document(self.site, "TWO.KD", example_manifest(volumeSize=40000))
        self.assertEqual([v.name for v in volumes], ["TWO.KD", "TWO.2"])
        self.check_frames("src=TWO.KD&volumes=TWO.2", volumes[0], 0, [1, 8, 20], 320, 240)

        # Without its second volume (the sound) the frame is drawn, and the page warns of the
        # volume as the tool does.
        self.assertEqual(self.open("src=TWO.KD&sheet=0&frame=1&bare=1"), "xkd ready")
        self.assertEqual(self.page.evaluate("document.getElementById('report').textContent"),
                         "warning: volume TWO.2 of TWO.KD is missing; left out: the sound")

        # Picked in any order, the volumes make the same document.
        self.page.open(self.server.url("index.html"))
        self.pick_files([volumes[1], volumes[0]])
        self.assertEqual(self.page.wait_for("document.getElementById('counter').textContent", "1 / 20"), "1 / 20")
        self.assertEqual(self.page.evaluate("document.getElementById('report').hidden"), True)

    def test_a_broken_document_shows_the_tool_report(self):
        cases = [
            ("a version the reader does not know", b"\x00\x63" + bytes(60)),
            ("a header that ends early", b"\x00\x0d\x00"),
            ("a file with no bytes", b""),
        ]
        folder = self.site / "broken"
        folder.mkdir()
        for number, (fault, data) in enumerate(cases):
            with self.subTest(fault=fault):
                name = f"BAD{number}.KD"
                (folder / name).write_bytes(data)
                tool = subprocess.run([OPTIONS.xkd, "export", name, "--work", str(folder)],
                                      cwd=folder, capture_output=True, text=True)
                self.assertEqual(tool.returncode, 1)
                report = tool.stderr.strip().removeprefix("xkd export: ")
                title = self.open(f"src=broken/{name}&sheet=0&frame=1")
                shown = self.page.evaluate("document.getElementById('report').textContent")
                # Paths in a report are the module's own; the rest is worded as the tool words it.
                folder_text = str(folder).replace("/", "\\")
                self.assertEqual(shown.replace("\\files", folder_text), report)
                self.assertEqual(title, "xkd error: " + shown)

    def tool_lines(self, command, written, budget=None):
        """What `xkd COMMAND` says of the document `written` (as the page names it, from the
        site's folder), line by line without its "xkd COMMAND: ", and its exit status; with
        `budget`, under that XKD_MEMORY_LIMIT, which the page's texts do not name."""
        args = {"frames": ["--out", str(self.scratch / "tool-frames"), "-y"],
                "export": ["-o", str(self.scratch / "tool.mov"), "-y"]}[command]
        env = {**os.environ, **({"XKD_MEMORY_LIMIT": str(budget)} if budget else {})}
        run = subprocess.run([OPTIONS.xkd, command, written, *args], cwd=self.site, env=env,
                             capture_output=True, text=True)
        prefix = f"xkd {command}: "
        lines = [line.removeprefix(prefix).replace("; XKD_MEMORY_LIMIT sets it", "")
                 for line in run.stderr.splitlines()]
        return lines, run.returncode

    def shown_report(self):
        return self.page.evaluate("document.getElementById('report').textContent").split("\n")

    def test_what_a_load_leaves_out_is_the_tool_warning_and_the_frame_is_drawn(self):
        folder = self.site / "parts"
        folder.mkdir()
        made = make_document(folder, "WHOLE.KD", example_manifest())
        whole = made[0].read_bytes()
        # Cut short inside the sound, which comes last.
        (folder / "CUT.KD").write_bytes(whole[:len(whole) - 5000])
        # The sound header declares 2 GiB less 16 bytes, more than the module can hold.
        sound_bytes = json.loads(subprocess.run(
            [OPTIONS.xkd, "info", str(made[0]), "--json", "--sheets"], capture_output=True,
            text=True, check=True).stdout)["sound"]["bytes"]
        at = [i for i in range(len(whole) - 10) if whole[i:i + 2] in (b"\0\x08", b"\0\x0a")
              and whole[i + 8:i + 12] == struct.pack(">i", sound_bytes)]
        self.assertEqual(len(at), 1, "the sound header is found once")
        loud = bytearray(whole)
        loud[at[0] + 8:at[0] + 12] = struct.pack(">i", 0x7FFFFFF0)
        (folder / "LOUD.KD").write_bytes(bytes(loud))
        # Pictures past the store: a white picture (its descriptor and chunk after the 58 bytes
        # of the header, its chunk a few bytes) comes 9,949 times before the sun, which is then
        # one more than the store holds.
        white = folder / "white.png"
        write_png(white, 1, 1, (255, 255, 255))
        (full,) = make_document(folder, "FULL.KD", {
            "header": {"title": "Full"},
            "pictures": [{"name": "white", "file": str(white)}, picture("sun", "sun.png", family="yellow")],
            "sheets": [sheet([["white"], ["sun"]], rate=10)]})
        data = full.read_bytes()
        self.assertEqual([data[58:60], data[86:88], data[40:42]], [b"\0\x17", b"\0\x18", b"\0\x02"])
        sky = data[86:86 + 14 + struct.unpack(">i", data[96:100])[0]]
        self.assertEqual(data[86 + len(sky):88 + len(sky)], b"\0\x17", "the sun's descriptor follows")
        (folder / "FULL.KD").write_bytes(data[:40] + struct.pack(">h", 9950) + data[42:86 + len(sky)]
                                         + sky * 9948 + data[86 + len(sky):])
        # Without its last two volumes, the sheet among them.
        parts = make_document(folder, "PART.X01", example_manifest(volumeSize=14000))
        for volume in parts[1:]:
            volume.unlink()

        self.page.open(self.server.url("index.html"))
        self.page.wait_for("!!(window.xkdPlayer && xkdPlayer.memoryBudget)", True)
        budget = self.page.evaluate("xkdPlayer.memoryBudget")
        cases = [
            # (document as written, opened with Open… or as the link's src, the title, the
            #  command whose words the page shows, what it says first). The page plays the sound,
            #  so a sound it cannot hold is told as by the export; `xkd frames` never loads the
            #  sound, and finds that file cut short inside it.
            ("CUT.KD", "open", "xkd ready", "frames", "warning: CUT.KD is cut short: it ends after "),
            ("parts/LOUD.KD", "src", "xkd ready", "export",
             "warning: the sound of parts/LOUD.KD, 2147483632 bytes"),
            ("parts/FULL.KD", "src", "xkd ready", "frames",
             "warning: 1 picture of parts/FULL.KD cannot be held"),
            ("parts/PART.X01", "src", "xkd error: parts/PART.X01 has no sheet 0 (it has no sheets)",
             "frames", "warning: volume parts/PART.2 of parts/PART.X01 is missing"),
        ]
        for written, how, title, command, first in cases:
            with self.subTest(document=written, opened=how):
                said, status = self.tool_lines(command, written if how == "src" else "parts/" + written,
                                               budget)
                if how == "open":
                    said = [line.replace("parts/", "") for line in said]
                self.assertTrue(said[0].startswith(first), said)
                self.assertEqual(status, 1 if title.startswith("xkd error") else 0, said)
                if how == "src":
                    self.assertEqual(self.open(f"src={written}&sheet=0&frame=1"), title)
                else:
                    self.page.open(self.server.url("index.html"))
                    self.pick_files([folder / written])
                    self.assertEqual(self.page.wait_title(lambda t: t != "xkd"), title)
                self.assertEqual(self.shown_report(), said)
                self.assertEqual(self.page.evaluate("document.getElementById('stage').hidden"),
                                 title != "xkd ready")

    def test_a_bad_src_names_the_address(self):
        (self.site / "folder").mkdir(exist_ok=True)
        for src in ["folder/", "folder/nothing.kd", "http://127.0.0.1:9/far.kd", "%2e%2e/", "a%2Fb.kd"]:
            with self.subTest(src=src):
                title = self.open("src=" + src.replace("%", "%25") + "&sheet=0&frame=1")
                self.assertTrue(title.startswith("xkd error: " + urllib.parse.unquote(src) + ": ")
                                or title.startswith("xkd error: " + src + ": "), title)
                self.assertEqual(self.page.exceptions(), [])
        self.assertEqual(self.open("src="), "xkd error: src is empty: the link names no document")

    def test_the_controls_act_only_on_a_sheet_shown(self):
        (bounce,) = make_document(self.scratch, "CONTROLS.KD", DOCUMENTS["BOUNCE.KD"][0])
        (nothing,) = make_document(self.scratch, "NOSHEET.KD", {
            "header": {"title": "No sheet"}, "pictures": [picture("sky", "sky.png")], "sheets": []})
        controls = ["back", "play", "forward", "save-frame", "save-frames", "save-sound"]
        poke = """(async () => {
          window.saved = window.saved || [];
          xkdSave.download = (blob, name) => saved.push(name);
          for (const id of %s) document.getElementById(id).click();
          const seek = document.getElementById('seek');
          seek.value = 3;
          seek.dispatchEvent(new Event('input'));
          for (const key of ['p', 'w', ' ', 'ArrowRight', 'End'])
            document.dispatchEvent(new KeyboardEvent('keydown', {key}));
          const refused = [];
          for (const f of [xkdPlayer.soundWav, xkdPlayer.framesZip])
            await f().then(() => refused.push('made'), (e) => refused.push(e.message));
          await new Promise((r) => setTimeout(r, 200));
          const c = document.getElementById('controls');
          return {saved, refused, hidden: c.hidden && document.getElementById('stage').hidden,
                  enabled: [...c.querySelectorAll('button, input')].filter((b) => !b.disabled).length};
        })()""" % json.dumps(controls)
        nothing_shown = {"saved": [], "refused": ["no sheet is shown"] * 2, "hidden": True, "enabled": 0}

        self.page.open(self.server.url("index.html"))
        self.page.wait_for("window.xkdPlayer && xkdPlayer.started", True)
        self.page.exceptions()
        with self.subTest("before any document"):
            self.assertEqual(self.page.evaluate(poke), nothing_shown)
            self.assertEqual(self.page.exceptions(), [])
        self.pick_files([bounce])
        self.assertEqual(self.page.wait_for("document.getElementById('counter').textContent", "1 / 20"), "1 / 20")
        with self.subTest("a document without sheets after one with a sheet"):
            self.pick_files([nothing])
            self.assertEqual(self.page.wait_title(lambda t: t.startswith("xkd error: ")),
                             "xkd error: NOSHEET.KD has no sheet 0 (it has no sheets)")
            self.assertEqual(self.page.evaluate(poke), nothing_shown)
            self.assertEqual(self.page.exceptions(), [])

    def test_the_scheduled_sound_is_the_movie_sound_from_the_same_time(self):
        tones = self.scratch / "tones.wav"
        write_wav(tones, 2, 2, 16490, 0.8)
        cases = [
            # 8-bit mono, resampled, the sound starting at frame 6.
            ("BOUNCE.KD", DOCUMENTS["BOUNCE.KD"][0], [1, 9]),
            # 16-bit stereo at a rate of the format, the sync point inside the sound, so the
            # window starts inside the clip and plays from the first frame.
            ("TONES.KD", {"header": {"title": "Tones"}, "pictures": [picture("sky", "sky.png")],
                          "sheets": [sheet([{"layers": ["sky"], "repeat": 9}], rate=10, syncFrame=2)],
                          "sound": {"file": str(tones), "syncTime": 0.5}}, [1, 4]),
            # The sound starting after the first frame at a rate whose frame lasts 85 units: the
            # sound's start (857) is not a frame's (850).
            ("LATE.KD", {"header": {"title": "Late"}, "pictures": [picture("sky", "sky.png")],
                         "sheets": [sheet([{"layers": ["sky"], "repeat": 20}], rate=7, syncFrame=12)],
                         "sound": {"file": str(tones), "syncTime": 0.3}}, [1, 15]),
        ]
        for name, manifest, from_frames in cases:
            (document,) = make_document(self.site, name, manifest)
            work = self.scratch / "movies" / name
            work.mkdir(parents=True)
            subprocess.run([OPTIONS.xkd, "export", str(document), "--work", str(work)],
                           check=True, capture_output=True)
            samples, probe = movie_sound(work / "mirl0.mov")
            start = float(probe["start_time"])
            for k in from_frames:
                with self.subTest(document=name, frame=k):
                    self.assertEqual(self.open(f"src={name}&sheet=0&frame={k}"), "xkd ready")
                    self.page.evaluate("xkdPlayer.play(), xkdPlayer.stop(), 0")
                    scheduled = self.page.evaluate(SCHEDULED)
                    self.assertIsNotNone(scheduled)
                    self.assertEqual(chromium.base64.b64decode(scheduled["samples"]), samples)
                    self.assertEqual([scheduled["rate"], scheduled["channels"]],
                                     [int(probe["sample_rate"]), probe["channels"]])
                    # The movie's start, in its own time scale, and the page's from frame k.
                    self.assertAlmostEqual(scheduled["soundStart"] / 600, start, delta=1 / 600)
                    frame_time = (k - 1) * (600 // manifest["sheets"][0]["rate"])
                    lead = (scheduled["soundStart"] - frame_time) / 600
                    self.assertAlmostEqual(scheduled["when"], max(0, lead), places=9)
                    self.assertAlmostEqual(scheduled["offset"], max(0, -lead), places=9)
            # The WAV the page saves holds the same samples.
            wav = self.page.evaluate(BYTES_OF % "xkdPlayer.soundWav()")
            saved = self.scratch / (name + ".wav")
            saved.write_bytes(chromium.base64.b64decode(wav))
            decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", str(saved), "-f", "s16le",
                                      "-c:a", "pcm_s16le", "-"], capture_output=True, check=True).stdout
            self.assertEqual(decoded, samples, f"{name}: the saved WAV")

    def press(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.page.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": code,
                                                      "windowsVirtualKeyCode": key_code})

    def test_keys_step_seek_play_and_loop(self):
        make_document(self.site, "KEYS.KD", DOCUMENTS["BOUNCE.KD"][0])
        self.assertEqual(self.open("src=KEYS.KD&sheet=0&frame=1"), "xkd ready")
        counter = "document.getElementById('counter').textContent"
        steps = [
            (("ArrowRight", "ArrowRight", 39), "2 / 20"), ((".", "Period", 190), "3 / 20"),
            (("ArrowLeft", "ArrowLeft", 37), "2 / 20"), ((",", "Comma", 188), "1 / 20"),
            ((",", "Comma", 188), "1 / 20"),  # no frame before the first
            (("End", "End", 35), "20 / 20"), (("ArrowRight", "ArrowRight", 39), "20 / 20"),
            (("Home", "Home", 36), "1 / 20"),
        ]
        for key, shown in steps:
            with self.subTest(key=key[0]):
                self.press(*key)
                self.assertEqual(self.page.evaluate(counter), shown)

        # Played to its end without loop, the sheet stops on its last frame; with loop it runs on
        # past the end (20 frames at 12 per second last 1.67 s) until paused.
        playing = "document.getElementById('play').textContent"
        self.press("End", "End", 35)
        self.press("ArrowLeft", "ArrowLeft", 37)
        self.press(" ", "Space", 32)
        self.assertEqual(self.page.wait_for(playing, "Play", timeout=10), "Play")
        self.assertEqual(self.page.evaluate(counter), "20 / 20")
        self.press("l", "KeyL", 76)
        self.assertTrue(self.page.evaluate("document.getElementById('loop').checked"))
        self.press(" ", "Space", 32)
        chromium.time.sleep(2.5)
        self.assertEqual(self.page.evaluate(playing), "Pause")
        self.press(" ", "Space", 32)
        self.assertEqual(self.page.evaluate(playing), "Play")

    def test_the_saved_frames_are_the_tool_frames(self):
        (document,) = make_document(self.site, "SAVED.KD", DOCUMENTS["WIDE.KD"][0])
        expected = self.tool_frames(document, 0)
        self.assertEqual(self.open("src=SAVED.KD&sheet=0&frame=2"), "xkd ready")
        archive = self.scratch / "SAVED.zip"
        archive.write_bytes(chromium.base64.b64decode(self.page.evaluate(BYTES_OF % "xkdPlayer.framesZip()")))
        with zipfile.ZipFile(archive) as saved:
            self.assertIsNone(saved.testzip())
            self.assertEqual(saved.namelist(), sorted(p.name for p in expected.iterdir()))
            for name in saved.namelist():
                self.assertTrue(rgb(saved.read(name)) == rgb(expected / name), name)
        # Saving runs through every frame; the frame shown is still the one drawn.
        self.assertEqual(self.page.evaluate("document.getElementById('counter').textContent"), "2 / 3")

    def test_the_single_file_page_plays_from_file_urls(self):
        manifest = DOCUMENTS["OLD.KD"][0]
        (document,) = make_document(self.scratch, "FILE.KD", manifest)
        self.page.open((self.site / "xkd-player.html").as_uri())
        self.pick_files([document])
        self.assertEqual(self.page.wait_for("document.getElementById('counter').textContent", "1 / 2"), "1 / 2")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xkd", default=OPTIONS.xkd, help="the xkd tool (default: build/xkd)")
    parser.add_argument("--web", default=OPTIONS.web, help="the built page (default: build-web)")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.xkd = os.path.abspath(OPTIONS.xkd)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
