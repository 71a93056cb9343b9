// xkd sound DOC -o clip.wav [--sheet N]: the document's sound clip as a WAV file, or with --sheet
// the window of the clip that sheet's movie plays, in the clip's own channels, sample size and
// rate. The document is loaded by the same library code the export runs.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_option.h"
#include "commands.h"
#include "document/load.h"
#include "document/sound.h"
#include "document_session.h"
#include "missing_parts.h"
#include "movie/sound_window.h"
#include "output_file.h"
#include "output_files.h"
#include "report_display.h"
#include "sound_file.h"

namespace {

struct SoundOptions {
    CatalogueOptions catalogue;
    std::string document;
    std::string output;
    std::optional<int> sheet;
    std::optional<int> rate;
    bool overwrite = false;
    bool strict = false;
};

// The samples go to the file a piece at a time, so the clip is the one copy of the sound held:
// a copy of the window as 16-bit values would take as much again (twice the clip for 8-bit
// samples).
constexpr std::size_t framesPerPiece = 16384;

bool writeWav(const std::string& path, const SoundClip& clip, const uint8_t* start,
              const uint8_t* end, std::string& failure) {
    SF_INFO info{};
    info.samplerate = soundSampleRate(clip);
    info.channels = soundChannels(clip);
    info.format =
        SF_FORMAT_WAV | (soundSampleBytes(clip) == 1 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SoundFile file;
    if (const std::string reason = file.openForWriting(path, info); !reason.empty()) {
        failure = "cannot write the sound: " + reason;
        return false;
    }
    const std::size_t pieceBytes =
        framesPerPiece * std::size_t(soundSampleBytes(clip) * soundChannels(clip));
    bool written = true;
    for (const uint8_t* at = start; written && at < end;) {
        const uint8_t* pieceEnd = std::size_t(end - at) > pieceBytes ? at + pieceBytes : end;
        const std::vector<int16_t> samples = soundSamples(clip, at, pieceEnd);
        const auto count = static_cast<sf_count_t>(samples.size());
        written = sf_write_short(file.get(), samples.data(), count) == count;
        at = pieceEnd;
    }
    if (!written) failure = "cannot write the sound: " + file.failure();
    const std::string notClosed = file.close();
    if (written && !notClosed.empty()) failure = "cannot write the sound: " + notClosed;
    return written && notClosed.empty();
}

int writeSound(const SoundOptions& options) {
    DocumentSession session;
    if (!session.open(options.catalogue, options.document, options.rate.value_or(25))) {
        return exitFailed;
    }
    // What the load left out may be why the document has no sound; with --strict a document
    // that lacks any part writes no sound, as it writes no movie.
    if (const int incomplete =
            sayMissingParts(missingParts(options.document), options.strict, "no sound was written");
        incomplete != exitSuccess) {
        return incomplete;
    }
    SoundClip& clip = session.slot().sound;
    if (clip.data == nullptr || clip.size <= 0) {
        showError(shownPath(options.document) + " has no sound");
        return exitFailed;
    }
    if (!playableSound(clip)) {
        showError(shownPath(options.document) + ": the sound's format word (" +
                  std::to_string(soundChannels(clip)) + " channels of " +
                  std::to_string(soundSampleBytes(clip) * 8) +
                  " bits) names no sound a file can hold");
        return exitFailed;
    }
    const uint8_t* start = clip.data;
    const uint8_t* end = clip.data + clip.size;
    if (options.sheet) {
        SheetTimeline* timeline = session.sheet(*options.sheet);
        if (timeline == nullptr) return exitFailed;
        if (timeline->frameCount <= 0 || timeline->rate <= 0) {
            showError("sheet " + std::to_string(*options.sheet) +
                      " has no frames or no rate, so no sound plays with it");
            return exitFailed;
        }
        const SoundWindow window = sheetSoundWindow(*timeline, clip);
        start = window.start;
        end = window.end;
        if (start == nullptr) {
            showError("no part of the sound plays while sheet " + std::to_string(*options.sheet) +
                      "'s frames are shown");
            return exitFailed;
        }
    }
    if (const int refused = checkOutput(options.output, options.overwrite,
                                        documentInputs(options.document, accountOfLastBody()))) {
        return refused;
    }
    std::string failure;
    PendingOutput output;
    if (!output.begin(options.output, options.overwrite, failure) ||
        !writeWav(output.temporaryPath(), clip, start, end, failure) || !output.commit(failure)) {
        showError(failure);
        return exitFailed;
    }
    sayWritten(options.output);
    return exitSuccess;
}

CommandRunner setupSound(CLI::App& command) {
    auto options = std::make_shared<SoundOptions>();
    addCatalogueOptions(command, options->catalogue);
    command.add_option("DOC", options->document, "The document")->required();
    command
        .add_option("-o,--output", options->output,
                    "The WAV file to write (a device or a FIFO takes the finished bytes)")
        ->required();
    command.add_option("--sheet", options->sheet,
                       "Only the part of the sound that sheet N's movie plays (its window)");
    command.add_option("--rate", options->rate,
                       "The frame rate of sheets that set none (as export --rate)");
    addOverwriteOption(command, options->overwrite);
    addStrictOption(command, options->strict);
    return [options] { return writeSound(*options); };
}

const CommandRegistration registration{
    "sound", "Write a document's sound, or the part one sheet's movie plays, as a WAV file",
    setupSound};

}  // namespace
