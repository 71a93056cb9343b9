/*
 * Looks a movie's bytes up in a process-wide set under the hash and size of its contents, and runs
 * ffprobe only when they are not there. A failed check stores nothing, so the same broken movie is
 * read again on the next call.
 */
#include "support/movie_check.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "support/file_fixtures.h"

namespace {

// The contents of every movie that read cleanly, by their bytes' hash and size.
std::set<std::pair<std::size_t, std::size_t>> cleanMovies;
std::mutex cleanMoviesLock;

}  // namespace

testing::AssertionResult movieReadsCleanly(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return testing::AssertionFailure() << "no movie at " << path;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::pair<std::size_t, std::size_t> key{std::hash<std::string>{}(bytes), bytes.size()};
    {
        // Held for the lookup alone, so no thread waits for another's ffprobe. Two threads may
        // both check the same new movie; the second insert then changes nothing.
        const std::lock_guard<std::mutex> hold(cleanMoviesLock);
        if (cleanMovies.count(key) != 0) return testing::AssertionSuccess();
    }
    const ToolRun run = runTool("/usr/bin/ffprobe", {"-v", "error", path});
    if (run.status != 0 || !run.out.empty() || !run.err.empty()) {
        return testing::AssertionFailure() << "ffprobe -v error on " << path << " exits with "
                                           << run.status << " and says: " << run.out << run.err;
    }
    const std::lock_guard<std::mutex> hold(cleanMoviesLock);
    cleanMovies.insert(key);
    return testing::AssertionSuccess();
}
