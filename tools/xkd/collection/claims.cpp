#include "collection/claims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "collection/host_identity.h"
#include "collection/json_lines.h"
#include "collection/layout.h"
#include "collection/sha256.h"

namespace collection {

namespace {

namespace fs = std::filesystem;

constexpr int emptyClaimSeconds = 60;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The Slurm job and array task this process runs as ("" outside Slurm): a requeued task keeps
// both.
std::string slurmTask() {
    const std::string array = variable("SLURM_ARRAY_JOB_ID");
    if (!array.empty()) return array + "_" + variable("SLURM_ARRAY_TASK_ID");
    return variable("SLURM_JOB_ID");
}

Json ownClaim(const std::string& documentPath) {
    Json claim;
    claim["path"] = documentPath;
    claim["host"] = hostName();
    claim["pid"] = long(getpid());
    claim["start"] = processStart(long(getpid()));
    claim["slurm"] = slurmTask();
    claim["taken"] = long(std::time(nullptr));
    return claim;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the claim's holder is provably gone (claims.h).
bool holderGone(const std::string& text, const std::string& file, std::string& holder) {
    const Json claim = Json::parse(text, nullptr, false);
    if (!claim.is_object()) {
        struct stat st {};
        holder = "a claim being made";
        return stat(file.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > emptyClaimSeconds;
    }
    const std::string host = claim.value("host", "");
    const long pid = claim.value("pid", 0L);
    holder = "host " + host + ", process " + std::to_string(pid);
    const std::string task = claim.value("slurm", "");
    if (!task.empty() && task == slurmTask()) return true;
    return host == hostName() && !processIsAlive(pid, claim.value("start", ""));
}

int createClaim(const std::string& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // Not synced: a claim matters only while its holder lives, and a crash of the machine ends
    // the holder with it.
    int error = 0;
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(file.c_str());
    return error;
}

}  // namespace

DocumentClaim::~DocumentClaim() {
    release();
}

DocumentClaim::DocumentClaim(DocumentClaim&& other) noexcept
    : holder(std::move(other.holder)), error(other.error), file(std::move(other.file)) {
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
    fs::create_directories(folder, failed);
    Sha256 name;
    name.add(reinterpret_cast<const uint8_t*>(documentPath.data()), documentPath.size());
    const std::string claimFile = pathIn(folder, name.hex().substr(0, 32) + ".claim");
    const std::string text = jsonLine(ownClaim(documentPath));
    for (int attempt = 0; attempt < 3; ++attempt) {
        error = createClaim(claimFile, text);
        if (error == 0) {
            file = claimFile;
            return ClaimOutcome::taken;
        }
        if (error != EEXIST) return ClaimOutcome::failed;
        // Held: taken over only when its holder is gone, read again under the takeover lock.
        const int lock =
            ::open(pathIn(folder, ".takeover").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            error = errno;
            if (lock >= 0) ::close(lock);
            return ClaimOutcome::failed;
        }
        std::error_code missing;
        if (!fs::exists(claimFile, missing)) {  // released meanwhile: try again
            ::close(lock);
            continue;
        }
        const std::string held = readAll(claimFile);
        const bool gone = holderGone(held, claimFile, holder);
        if (gone && readAll(claimFile) == held) ::unlink(claimFile.c_str());
        ::close(lock);
        if (!gone) return ClaimOutcome::heldElsewhere;
    }
    return ClaimOutcome::heldElsewhere;
}

void DocumentClaim::release() {
    if (file.empty()) return;
    ::unlink(file.c_str());
    file.clear();
}

}  // namespace collection
