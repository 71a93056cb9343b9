/*
 * Turns the exclusive creation of a small file into a hold on a document that works across
 * processes and hosts sharing a folder. take() writes a JSON line describing this process; when
 * the file exists already, holderGone() compares the holder it names with this host, numbering and
 * Slurm task, and a stale file is removed so that the creation can be tried again. The object
 * keeps the file's path only while it holds the claim, and that path alone decides whether
 * release() and the destructor remove anything.
 */
#include "collection/claims.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "collection/json_lines.h"
#include "collection/layout.h"
#include "collection/sha256.h"
#include "system/folders.h"
#include "system/host_identity.h"
#include "system/process_guard.h"
#include "system/shared_files.h"

namespace collection {

namespace {

namespace fs = std::filesystem;

// Covers every text that is not a JSON object, so a half-written claim gets the same grace as an
// empty one.
constexpr int emptyClaimSeconds = 60;

Json ownClaim(const std::string& documentPath) {
    Json claim;
    claim["path"] = documentPath;
    claim["host"] = hostName();
    claim["system"] = processNumbering();
    claim["pid"] = currentProcessId();
    claim["start"] = processStart(currentProcessId());
    claim["slurm"] = slurmTask();
    claim["taken"] = long(std::time(nullptr));
    return claim;
}

// Whether the claim's holder is provably gone (claims.h).
bool holderGone(const std::string& text, const std::string& file, std::string& holder) {
    const Json claim = Json::parse(text, nullptr, false);
    if (!claim.is_object()) {
        holder = "a claim being made";
        std::error_code failed;
        const auto made = fs::last_write_time(fileSystemPath(file), failed);
        return !failed &&
               fs::file_time_type::clock::now() - made > std::chrono::seconds(emptyClaimSeconds);
    }
    const std::string host = claim.value("host", "");
    const long pid = claim.value("pid", 0L);
    holder = "host " + host + ", process " + std::to_string(pid);
    const std::string task = claim.value("slurm", "");
    // Tested before the host, since a requeued task may start on another node; the empty test
    // keeps a claim without a task from matching a process without one.
    if (!task.empty() && task == slurmTask()) return true;
    // A claim made before claims named their numbering is a POSIX system's.
    return host == hostName() && claim.value("system", "posix") == processNumbering() &&
           !processIsAlive(pid, claim.value("start", ""));
}

}  // namespace

DocumentClaim::~DocumentClaim() {
    release();
}

DocumentClaim::DocumentClaim(DocumentClaim&& other) noexcept
    : holder(std::move(other.holder)), error(other.error), file(std::move(other.file)) {
    // A moved-from string may keep its text, and other's destructor would then remove the claim
    // that now belongs here.
    other.file.clear();
}

DocumentClaim& DocumentClaim::operator=(DocumentClaim&& other) noexcept {
    if (this != &other) {
        release();
        holder = std::move(other.holder);
        error = other.error;
        file = std::move(other.file);
        other.file.clear();
    }
    return *this;
}

ClaimOutcome DocumentClaim::take(const std::string& out, const std::string& documentPath) {
    const std::string folder = pathIn(out, claimsFolderName);
    std::error_code failed;
    fs::create_directories(fileSystemPath(folder), failed);
    Sha256 name;
    name.add(reinterpret_cast<const uint8_t*>(documentPath.data()), documentPath.size());
    // A digest gives a flat name of fixed length, whatever slashes the document's path has.
    const std::string claimFile = pathIn(folder, name.hex().substr(0, 32) + ".claim");
    const std::string text = jsonLine(ownClaim(documentPath));
    // Another task may create the file first after each removal or release, so the tries are
    // bounded.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Not synced: a claim matters only while its holder lives, and a crash of the machine
        // ends the holder with it.
        error = createNewFile(claimFile, text);
        if (error == 0) {
            file = claimFile;
            return ClaimOutcome::taken;
        }
        if (error != EEXIST) return ClaimOutcome::failed;
        // Held: taken over only when its holder is gone, read again under the takeover lock.
        bool gone = false;
        {
            FileLockHold lock;
            error = lock.hold(pathIn(folder, ".takeover"));
            if (error != 0) return ClaimOutcome::failed;
            std::error_code missing;
            if (!fs::exists(fileSystemPath(claimFile), missing))
                continue;  // released meanwhile: try again
            const std::string held = readSharedFile(claimFile);
            gone = holderGone(held, claimFile, holder);
            // Holders release without this lock, so a new claim may have replaced the one judged;
            // only an unchanged text is removed.
            if (gone && readSharedFile(claimFile) == held) (void)removeSharedFile(claimFile);
        }
        if (!gone) return ClaimOutcome::heldElsewhere;
    }
    return ClaimOutcome::heldElsewhere;
}

void DocumentClaim::release() {
    if (file.empty()) return;
    (void)removeSharedFile(file);
    file.clear();
}

}  // namespace collection
