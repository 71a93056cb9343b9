/*
 * Writes one process's records as JSON lines and reads back those of all processes. A LedgerWriter
 * needs open() before write(), since open() settles the file's name, and sync() after the writes
 * that must last. Reading goes through LedgerFollower::refresh, which takes the sorted list from
 * ledgerFiles and keeps a byte offset per file; readLedgers is a single refresh with no offsets
 * yet. isNewer lets a caller choose among the records of one path.
 */
#include "collection/ledger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "collection/layout.h"
#include "path_text.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/host_identity.h"
#include "system/process_guard.h"

namespace collection {

namespace fs = std::filesystem;

std::string Share::text() const {
    return std::to_string(index) + "/" + std::to_string(count);
}

int LedgerWriter::open(const std::string& out, const Share& share) {
    const std::string folder = pathIn(out, ledgerFolderName);
    std::error_code failed;
    fs::create_directories(fileSystemPath(folder), failed);
    // Another task may make the folder at the same moment, so an error counts only if no folder is
    // there afterwards.
    if (failed && !fs::is_directory(fileSystemPath(folder))) return failed.value();
    file = pathIn(folder, "share-" + std::to_string(share.index) + "-of-" +
                              std::to_string(share.count) + "." + hostName() + "." +
                              std::to_string(currentProcessId()) + ".jsonl");
    return 0;
}

int LedgerWriter::write(const Json& record) {
    // Made with the first record: a task that finished nothing leaves no file.
    if (!ledger.isOpen()) {
        if (const int error = ledger.open(file)) return error;
    }
    return ledger.append(jsonLine(record));
}

int LedgerWriter::sync() {
    return ledger.isOpen() ? ledger.sync() : 0;
}

bool ledgerFiles(const std::string& out, std::vector<std::string>& files, int& error) {
    const std::string folder = pathIn(out, ledgerFolderName);
    std::error_code failed;
    files.clear();
    if (!fs::exists(fileSystemPath(folder), failed)) return true;
    std::vector<std::string> names;
    if (const int listed = listDirectory(folder, &names)) {
        error = listed;
        return false;
    }
    for (const std::string& name : names) {
        if (pathOfText(name).extension() == ".jsonl") files.push_back(pathIn(folder, name));
    }
    // The same files are thus read in the same order each time, which settles the ties isNewer
    // gives to the later read.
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
        // A reference into the map, 0 for a file seen for the first time; moving it below sets
        // where the next refresh starts.
        long& offset = offsets[file];
        // A file that has not grown since it was last read has nothing new.
        std::error_code sized;
        const auto size = fs::file_size(fileSystemPath(file), sized);
        if (!sized && long(size) <= offset) continue;
        std::FILE* in = openInputFile(file, &error);
        if (in == nullptr || std::fseek(in, offset, SEEK_SET) != 0) {
            // Here the open succeeded and the seek failed; errno is read before fclose can change
            // it.
            if (in != nullptr) error = errno;
            if (in != nullptr) std::fclose(in);
            return false;
        }
        std::string pending;
        for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) {
            std::size_t start = 0;
            for (std::size_t i = 0; i < got; ++i) {
                if (piece[i] != '\n') continue;
                pending.append(piece.data() + start, i - start);
                // Counts whole lines with their '\n', unreadable ones too, so a half-written tail
                // is read again next time: after "{}\n{" the offset is 3, and the next refresh
                // starts at the second '{'.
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
    // Compares the times as texts, so they must share one format that sorts by time. A record
    // without the member counts as "", older than one that has a time.
    return record.value("finished", std::string()) >= earlier.value("finished", std::string());
}

}  // namespace collection
