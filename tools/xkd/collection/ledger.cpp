#include "collection/ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "collection/host_identity.h"
#include "collection/layout.h"

namespace collection {

namespace fs = std::filesystem;

std::string Share::text() const {
    return std::to_string(index) + "/" + std::to_string(count);
}

int LedgerWriter::open(const std::string& out, const Share& share) {
    const std::string folder = pathIn(out, ledgerFolderName);
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed && !fs::is_directory(folder)) return failed.value();
    file = pathIn(folder, "share-" + std::to_string(share.index) + "-of-" +
                              std::to_string(share.count) + "." + hostName() + "." +
                              std::to_string(getpid()) + ".jsonl");
    descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return descriptor < 0 ? errno : 0;
}

int LedgerWriter::append(const Json& record) {
    const std::string line = jsonLine(record);
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(descriptor, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        done += std::size_t(wrote);
    }
    return fsync(descriptor) == 0 ? 0 : errno;
}

LedgerWriter::~LedgerWriter() {
    if (descriptor >= 0) ::close(descriptor);
}

bool ledgerFiles(const std::string& out, std::vector<std::string>& files, int& error) {
    const fs::path folder = pathIn(out, ledgerFolderName);
    std::error_code failed;
    files.clear();
    if (!fs::exists(folder, failed)) return true;
    for (fs::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        if (it->path().extension() == ".jsonl") files.push_back(it->path().string());
    }
    if (failed) {
        error = failed.value();
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

bool readLedgers(const std::string& out, const std::function<void(Json&&)>& take, int& error) {
    std::vector<std::string> files;
    if (!ledgerFiles(out, files, error)) return false;
    for (const std::string& file : files) {
        if (!readJsonLines(
                file, [&](Json&& record, long) { take(std::move(record)); }, error))
            return false;
    }
    return true;
}

bool isNewer(const Json& record, const Json& earlier) {
    return record.value("finished", std::string()) >= earlier.value("finished", std::string());
}

}  // namespace collection
