/*
 * Supports fuzz targets with a started system, scratch files, checked calls of host entries and
 * checks of the state left behind. A failed check ends the process in fuzzCheck, so callers handle
 * no errors. The catalogue loaded here puts each error code in its report's title, and
 * reportedCode reads it back out of messageBuffer, so the catalogue text and that parser must
 * change together. The scratch directory is made on first use and shared by the functions that
 * write files.
 */
#include "fuzz_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/body_state.h"
#include "document/header.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/open_files.h"
#include "host/bridge.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/host_call.h"
#include "support/recording_host.h"

extern char** environ;

namespace {

// Every code the system raises, with the same text: the title carries the code.
constexpr int systemErrorCodes[] = {102, 103, 106, 107, 108, 110, 111, 114, 115, 120,
                                    121, 124, 401, 402, 403, 406, 410, 601, 701, 702};
// What a document load or export may report. 102 (a directory that cannot be read), 114 (the
// work directory) and 701/702 (the movie layer) cannot come from a document's bytes.
constexpr int documentErrorCodes[] = {103, 106, 107, 108, 110, 111, 115, 120,
                                      121, 124, 401, 402, 403, 406, 410, 601};
// Must match the wording a composed report puts before its code, since reportedCode searches for
// it.
constexpr const char* titlePrefix = " titled \"E ";

std::string makeScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xkd-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    fuzzCheck(mkdtemp(pattern.data()) != nullptr, "no scratch directory");
    return pattern;
}

void removeScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

// The precision in %.256s bounds the print even when messageBuffer has no terminator. abort skips
// exit handlers, so the scratch directory stays after a failed check.
void fuzzCheck(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\nmessageBuffer: %.256s\n", what, messageBuffer);
    std::abort();
}

void loadFuzzCatalogue() {
    std::string text = "T - E -1 E\nT - E -2 M\nT - E -3 @\nT - E -4 @\nT - E -5 @\n";
    for (int code : systemErrorCodes) text += "E - E " + std::to_string(code) + " @\n";
    fuzzCheck(loadCatalogue(text.c_str(), 'E') == 0, "the fuzz catalogue cannot be loaded");
}

const std::string& scratchDirectory() {
    // Never destroyed: the exit handler that removes the directory still needs its name.
    static const std::string* directory = [] {
        const auto* made = new std::string(makeScratchDirectory());
        // Registered inside the one-time initialiser, so the directory is removed once, at a
        // normal exit.
        std::atexit(removeScratchDirectory);
        return made;
    }();
    return *directory;
}

std::string writeScratchFile(const std::string& name, const uint8_t* data, std::size_t size) {
    const std::string path = scratchDirectory() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the check flushes the buffer, so a write that fails only then is caught too.
    out.close();
    fuzzCheck(out.good(), "a scratch file cannot be written");
    return path;
}

// A file that does not exist is no error: document_fuzzer.cpp removes the second volume even when
// it wrote only one.
void removeScratchFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(scratchDirectory() + "/" + name, ignored);
}

void startFuzzSystem() {
    loadFuzzCatalogue();
    const std::string work = scratchDirectory() + "/work";
    fuzzCheck(callEntry(xKDInit, {work})[0] == '\0', "xKDInit failed");
    connectRecordingHost();
    // Start-up must leave no text behind that reportedCode could take for a later call's report.
    clearMessage();
}

const char* callEntry(XtableHandler handler, std::initializer_list<std::string> arguments,
                      HostFlagsAfter flags) {
    const Call made(handler, std::vector<std::string>(arguments));
    const char* result = made.result;
    fuzzCheck(result != nullptr, "a handler left no result");
    // On success this passes a null text, which fuzzCheck never reads because it returns first.
    fuzzCheck(hostCallFault() == nullptr, hostCallFault());
    fuzzCheck(result[0] == '\0' || result == messageBuffer,
              "a result that is neither empty nor messageBuffer");
    fuzzCheck(strnlen(messageBuffer, messageBufferSize) < messageBufferSize,
              "messageBuffer is not terminated");
    if (flags == HostFlagsAfter::cleared) {
        fuzzCheck(made.flag1 == 0 && made.flag2 == 0, "a host flag not cleared");
    } else {
        fuzzCheck(made.flag1 == -1 && made.flag2 == -1, "a host flag changed");
    }
    return result;
}

// Returns 0 for an empty buffer, the code of a well-formed report, and -1 for other text. A text
// that starts with @ and ends with titled "E 103" gives 103.
int reportedCode() {
    const std::string text(messageBuffer, strnlen(messageBuffer, messageBufferSize));
    if (text.empty()) return 0;
    // The last occurrence counts, because names from the input may appear earlier in the text and
    // contain the same words.
    const std::size_t title = text.rfind(titlePrefix);
    // The prefix ends in a space, so a final quote lies beyond it and the length computed below
    // cannot go under zero.
    if (text.rfind('@', 0) != 0 || title == std::string::npos || text.back() != '"') return -1;
    const std::string digits = text.substr(title + std::strlen(titlePrefix),
                                           text.size() - 1 - title - std::strlen(titlePrefix));
    // At most six digits are accepted, which keeps std::stoi from throwing on a number out of
    // range.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(digits);
}

// Neither 0 nor -1 is listed, so a caller must accept "no report" separately, and a malformed
// report is refused.
bool isDocumentErrorCode(int code) {
    for (int known : documentErrorCodes) {
        if (code == known) return true;
    }
    return false;
}

void checkIdleState() {
    fuzzCheck(openFileCount() == 0, "a document file left open");
    fuzzCheck(documentReader().currentFile == nullptr, "the reader's stream left set");
    fuzzCheck(loadedDocumentCount() == 0, "a document left loaded");
    // Entry 0 stays in use without any document, hence a count of 1 here and a loop that starts at
    // 1.
    fuzzCheck(storedCount() == 1, "pictures left in the store");
    for (int32_t i = 1; i < storeCapacity(); ++i) {
        const PictureRecord* record = pictureRecord(i);
        fuzzCheck(record->owner == -1 && record->data == nullptr, "a picture record left in use");
    }
    fuzzCheck(strnlen(messageBuffer, messageBufferSize) < messageBufferSize,
              "messageBuffer is not terminated");
}

void probeMovie(const std::string& path) {
    // Read once per process: only the exact value 1 turns probing on, and later changes of the
    // variable have no effect.
    static const bool probing = [] {
        const char* setting = std::getenv("XKD_FUZZ_PROBE");
        return setting != nullptr && std::strcmp(setting, "1") == 0;
    }();
    if (!probing) return;

    const std::string output = scratchDirectory() + "/probe.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Runs after the open, in the order added, so both output streams of the child reach the same
    // file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> words = {"ffprobe", "-v", "error", path};
    std::vector<char*> argv;
    // argv points into the strings of words, which must stay unchanged until the spawn returns.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    fuzzCheck(spawned == 0, "ffprobe cannot be run");
    int status = 0;
    pid_t waited = 0;
    // libFuzzer's timer interrupts the wait every second.
    do {
        waited = waitpid(child, &status, 0);
    } while (waited == -1 && errno == EINTR);
    fuzzCheck(waited == child, "ffprobe was lost");
    std::ifstream in(output);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Printed before the check, which would end the process and lose what ffprobe said.
    if (!said.empty()) std::fprintf(stderr, "ffprobe on %s:\n%s", path.c_str(), said.c_str());
    // With -v error ffprobe prints only errors, so any output fails the check even when the exit
    // status is 0.
    fuzzCheck(WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty(),
              "ffprobe does not read the movie without complaint");
}
