// A bag waits for the lock that whoever else makes or changes it holds on its folder: on POSIX
// systems a flock on OUT itself.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "collection_bag_fixture.h"

namespace collection_test {
namespace {

TEST(CollectionBag, aBagWaitsForTheLockOnItsFolder) {
    // Whoever else makes or changes the bag holds this lock (flock on OUT) while it writes.
    Collection c(someDocuments(2), 0);
    c.convertAll();
    const int folder = open(c.out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    ToolRun run;
    std::thread bag([&] { run = c.xkd({"collection", "bag", c.out()}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(c.file("manifest-sha256.txt")));
    flock(folder, LOCK_UN);
    close(folder);
    bag.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(c.file("bagit.txt")));
}

}  // namespace
}  // namespace collection_test
