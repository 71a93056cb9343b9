#pragma once
// The files the tool reads whole (a script and its @PATH files, a catalogue, a manifest): each
// within a bound, so that a file that never ends cannot fill the memory, and each from a file of
// the file system: a FIFO or a device is refused without waiting on it (system/files.h,
// openInputFile). Standard input, where a subcommand reads it by design (`xkd run -`), is read
// as a stream within the same kind of bound.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

enum class InputRead { whole, failed, notAFile, tooLarge };

// Reads the whole file at `path`, of at most `limit` bytes, into `text`.
InputRead readInputFile(const std::string& path, std::string& text, std::size_t limit);
// Reads a whole stream of at most `limit` bytes; a folder opens, but cannot be read.
InputRead readInputStream(std::FILE* in, std::string& text, std::size_t limit);

// What the name is when it is no file: "a FIFO", "a device", "a socket", or "not a file"; "" for
// a file, a folder or a name that is missing.
std::string specialFileKind(const std::string& path);

// The paths a list names, one a line (`--from LIST`; "-" is standard input), appended to `paths`
// in the list's order: a line's trailing carriage return goes, and lines that are empty or hold
// only spaces and tabs are passed over; the rest of a line is the path as it stands. "" or, when
// the list cannot be read whole (as readInputFile's files, at most maxPathListBytes), why, in
// words that name the list.
constexpr std::size_t maxPathListBytes = std::size_t(64) << 20;
std::string readPathList(const std::string& list, std::vector<std::string>& paths);

// "N MiB".
std::string mebibytes(std::size_t bytes);
