#pragma once
// A sheet written as a movie for today's players (export/player_formats.h): the pictures of the
// same composition as the sheet movie's video track, one per sheet frame at a constant rate of
// the sheet's frames per second, and the sheet movie's sound window, starting at the same sheet
// frame. Each run of equal frames is composed once; the encoders run on threads of their own.
#include <string>

#include "document/sheets.h"
#include "document/sound.h"
#include "export/player_formats.h"

struct PlayerMovieRequest {
    const PlayerFormat* format = nullptr;
    SheetTimeline* timeline = nullptr;  // frames at a rate of 1 to 600
    SoundClip* clip = nullptr;          // may hold no data
    std::string path;                   // the file written
    int crf = -1;  // the lossy formats' constant quality on the codec's own scale; -1: default
    bool burnCounter = false;  // the frame counter drawn into each picture
};

// Writes the movie; "" when it was written, otherwise what went wrong, in plain words (the file
// may then hold anything). Progress goes to the video track's progress function.
[[nodiscard]] std::string writePlayerMovie(const PlayerMovieRequest& request);
