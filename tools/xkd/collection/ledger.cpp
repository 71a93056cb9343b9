#include "collection/ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
    return 0;
}

int LedgerWriter::write(const Json& record) {
    // Made with the first record: a task that finished nothing leaves no file.
    if (descriptor < 0) {
        descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (descriptor < 0) return errno;
    }
    const std::string line = jsonLine(record);
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t wrote = ::write(descriptor, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        done += std::size_t(wrote);
    }
    return 0;
}

int LedgerWriter::sync() {
    if (descriptor < 0) return 0;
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
    LedgerFollower reader;
    return reader.refresh(out, take, error);
}

bool LedgerFollower::refresh(const std::string& out, const std::function<void(Json&&)>& take,
                             int& error) {
    std::vector<std::string> files;
    if (!ledgerFiles(out, files, error)) return false;
    std::vector<char> piece(1 << 16);
    for (const std::string& file : files) {
        long& offset = offsets[file];
        // A file that has not grown since it was last read has nothing new.
        std::error_code sized;
        const auto size = fs::file_size(file, sized);
        if (!sized && long(size) <= offset) continue;
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (in == nullptr || std::fseek(in, offset, SEEK_SET) != 0) {
            error = errno;
            if (in != nullptr) std::fclose(in);
            return false;
        }
        std::string pending;
        for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
            std::size_t start = 0;
            for (std::size_t i = 0; i < got; ++i) {
                if (piece[i] != '\n') continue;
                pending.append(piece.data() + start, i - start);
                offset += long(pending.size()) + 1;
                Json record = Json::parse(pending, nullptr, false);
                if (record.is_object()) take(std::move(record));
                pending.clear();
                start = i + 1;
            }
            pending.append(piece.data() + start, got - start);
        }
        std::fclose(in);
    }
    return true;
}

bool isNewer(const Json& record, const Json& earlier) {
    return record.value("finished", std::string()) >= earlier.value("finished", std::string());
}

}  // namespace collection
