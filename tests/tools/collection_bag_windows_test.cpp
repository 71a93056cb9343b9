// A bag waits for the lock that whoever else makes or changes it holds on its folder: on Windows
// the folder's lock file (tools/xkd/system/folder_lock.h), held here by the same FolderLock that
// the tool's runs take.
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "collection_bag_fixture.h"
#include "system/folder_lock.h"

namespace collection_test {
namespace {

TEST(CollectionBag, aBagWaitsForTheLockOnItsFolder) {
    Collection c(someDocuments(2), 0);
    c.convertAll();
    std::optional<FolderLock> lock(std::in_place);
    ASSERT_EQ(lock->hold(c.out(), [] {}), 0);
    ToolRun run;
    std::thread bag([&] { run = c.xkd({"collection", "bag", c.out()}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(c.file("manifest-sha256.txt")));
    lock.reset();
    bag.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(c.file("bagit.txt")));
}

}  // namespace
}  // namespace collection_test
