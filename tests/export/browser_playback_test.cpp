// The mp4 and webm movies in a real browser: headless Chromium plays them from a page served on
// 127.0.0.1, seeks each to the middle of several frames, draws the picture into a canvas and
// sends its pixels back, which must be the frames `xkd frames` writes.
#include <unistd.h>

#include "player_fixture.h"
#include "support/browser.h"

namespace {

// The page: for each movie, every listed frame is sought to its middle, drawn and its RGBA
// pixels POSTed to /NAME-F; then /done receives "ok" or what went wrong (an error, a picture of
// another size).
constexpr const char* page = R"(<!doctype html>
<html><body><script>
const movies = MOVIES, frames = FRAMES, rate = RATE;
function loaded(v) {
  return new Promise((ok, fail) => {
    if (v.readyState >= 2) return ok();
    v.addEventListener('loadeddata', ok, {once: true});
    v.addEventListener('error', () => fail(new Error(v.src + ': ' + (v.error && v.error.message))));
  });
}
// 'seeked' can come before the sought picture is on show; the frame callback says it is there.
// Should it never come, the picture is taken 3 s after 'seeked', and a wrong one fails the test.
function seek(v, t) {
  return new Promise(ok => {
    let seeked = false, shown = false;
    const done = () => { if (seeked && shown) ok(); };
    v.requestVideoFrameCallback(() => { shown = true; done(); });
    v.addEventListener('seeked', () => {
      seeked = true;
      setTimeout(() => { shown = true; done(); }, 3000);
      done();
    }, {once: true});
    v.currentTime = t;
  });
}
async function run() {
  for (const name of movies) {
    const v = document.createElement('video');
    v.muted = true; v.preload = 'auto'; v.src = name;
    document.body.appendChild(v);
    await loaded(v);
    if (v.videoWidth !== WIDTH || v.videoHeight !== HEIGHT)
      throw new Error(name + ' is ' + v.videoWidth + ' x ' + v.videoHeight);
    const canvas = document.createElement('canvas');
    canvas.width = v.videoWidth; canvas.height = v.videoHeight;
    const g = canvas.getContext('2d', {willReadFrequently: true});
    for (const f of frames) {
      await seek(v, (f + 0.5) / rate);
      g.drawImage(v, 0, 0);
      const pixels = g.getImageData(0, 0, canvas.width, canvas.height).data;
      await fetch('/' + name + '-' + f, {method: 'POST', body: pixels});
    }
  }
}
run().then(() => fetch('/done', {method: 'POST', body: 'ok'}),
           e => fetch('/done', {method: 'POST', body: String(e)}));
</script></body></html>
)";

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

Bytes rgbOfRgba(const std::string& rgba) {
    Bytes rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rgb.insert(rgb.end(), {uint8_t(rgba[i]), uint8_t(rgba[i + 1]), uint8_t(rgba[i + 2])});
    }
    return rgb;
}

// Chromium decodes 4:2:0 BT.709 and scales the chroma up its own way; these pictures come back
// at 43.9 to 51.4 dB (measured). Two frames of the fixture that differ by one 64 x 48 block
// score at most 31 dB against each other and a blank or late picture far less, so 38 dB and a
// 5 dB lead over every other frame tell the right picture from any other, with 6 dB to spare
// for other Chromium versions.
constexpr double browserPsnr = 38.0;
constexpr double browserMargin = 5.0;

TEST(BrowserPlayback, chromiumShowsTheFrameThatPlaysAtEverySoughtTime) {
#ifndef XKD_PLAYER_EXPORTS
    GTEST_SKIP() << "built without libavformat";
#endif
    ASSERT_NE(chromiumPath(), "") << "chromium is installed by scripts/setup";
    const TemporaryDirectory documents, site;
    const std::string document = writeDocument(playerDocument(), documents.path()).front();
    const std::vector<Bytes> pictures = framesOf(document);
    ASSERT_EQ(pictures.size(), 12u);
    const std::vector<std::string> movies = {"mirl0.mp4", "mirl0.webm"};
    for (const char* format : {"mp4", "webm"}) {
        const ToolRun run =
            runTool(XKD_CLI_PATH, {"export", document, "--format", format, "--work", site.path()});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    // Frames inside runs and on their edges, and the last one.
    const std::vector<int> frames = {0, 3, 5, 7, 9, 11};
    std::string frameList = "[", movieList = "[";
    for (int f : frames) frameList += std::to_string(f) + ",";
    for (const std::string& m : movies) movieList += "'" + m + "',";
    frameList.back() = ']';
    movieList.back() = ']';
    std::string html = replaced(page, "MOVIES", movieList);
    html = replaced(html, "FRAMES", frameList);
    html = replaced(html, "RATE", "10");
    html = replaced(html, "WIDTH", std::to_string(playerWidth));
    html = replaced(html, "HEIGHT", std::to_string(playerHeight));
    std::ofstream(site.file("page.html")) << html;

    BrowserPage browser(site.path());
    const auto posted = browser.open("page.html", "/done", 90);
    ASSERT_TRUE(posted.has_value()) << "the server or chromium could not be started";
    ASSERT_EQ(posted->count("/done"), 1u) << "the page never finished:\n" << browser.browserLog();
    ASSERT_EQ(posted->at("/done"), "ok");
    for (const std::string& movie : movies) {
        for (int f : frames) {
            SCOPED_TRACE(movie + " frame " + std::to_string(f));
            const auto it = posted->find("/" + movie + "-" + std::to_string(f));
            ASSERT_NE(it, posted->end());
            const Bytes shown = rgbOfRgba(it->second);
            ASSERT_EQ(shown.size(), playerPictureBytes);
            const double own = psnrOf(shown, pictures[size_t(f)]);
            EXPECT_GE(own, browserPsnr);
            for (const Bytes& other : pictures) {
                if (other != pictures[size_t(f)]) {
                    EXPECT_LT(psnrOf(shown, other), own - browserMargin);
                }
            }
        }
    }
}

}  // namespace
