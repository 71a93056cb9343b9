#pragma once
// The sheet movie writer: one sheet of the document in slot 0 becomes the movie file
// "mirl<n>.mov" in the work directory, with a video track (the composed frames), a frame-counter
// track and, when the document has sound, a sound track holding the part of the clip that plays
// during the frames. Movie time is in units of 1/600 second; a sheet frame lasts 600 / rate units
// in integer division.
#include <cstdint>
#include <string>

#include "movie/sheet_export.h"

// Writes sheet n of the document in slot 0 as the movie file and puts the file's path (with '\')
// into path before the file exists; the path is only meaningful for a status of 0. Returns 0, the
// status of the file's creation (nothing is built then), or the status of adding the movie to its
// file (the file is still closed). A sheet number outside 0..2, a sheet the document lacks, an
// empty slot 0, or a sheet rate of 0 or less or above 600 is refused with paramErr (-50) before
// any file is made. Nothing is reported.
[[nodiscard]] int32_t writeSheetMovie(int32_t n, std::string& path);
