#pragma once
// What the fuzz targets share: the state start-up sets up, a scratch directory of the process's
// own for the files an input becomes, the tests' recording host (support/recording_host.h),
// whose variables can be read back, calls of the Xtable handlers as a host script makes them, and
// the checks made after each input. A failed check is a fault like a sanitizer report: it aborts,
// so libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/abi.h"
#include "support/recording_host.h"

// The error catalogue of the fuzz targets: every error report reads `@ titled "E <code>"`, so
// reportedCode can tell which error was reported whatever the code.
void loadFuzzCatalogue();

// Start-up as a host script does it, once per process: the fuzz catalogue, then xKDInit with a
// work directory inside the scratch directory; then the recording host is connected.
void startFuzzSystem();

// The process's scratch directory ('/' form), created on first use and removed at exit.
const std::string& scratchDirectory();
// Writes size bytes as the whole of scratch file `name`; returns its path.
std::string writeScratchFile(const std::string& name, const uint8_t* data, std::size_t size);
void removeScratchFile(const std::string& name);

// Calls an Xtable handler with the arguments as a host passes them; returns its result text. The
// result must be the empty string or messageBuffer, every variable it set one a host can take,
// and both flags must come back 0 (or, for the one entry that leaves them, as they were).
enum class HostFlagsAfter { cleared, unchanged };
const char* callEntry(XtableHandler handler, std::initializer_list<std::string> arguments,
                      HostFlagsAfter flags = HostFlagsAfter::cleared);

// The code of the error report in messageBuffer: 0 for an empty buffer, -1 for any other text.
int reportedCode();
// Whether code is one the document commands may report.
bool isDocumentErrorCode(int code);

// Aborts, naming what failed, when condition is false.
void fuzzCheck(bool condition, const char* what);

// After a document command and the unloading of every document: no file open, no document, no
// picture but White in the store, the reader's stream closed, messageBuffer terminated.
void checkIdleState();

// With XKD_FUZZ_PROBE=1 in the environment, ffprobe reads the movie with -v error; anything it
// prints, or a failing exit, aborts. Without it, nothing is done.
void probeMovie(const std::string& path);
