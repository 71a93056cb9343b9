// A claim whose holder lives is left to it, on Windows: the holder is named as the tool names a
// Windows process (its host's DNS name, the "windows" numbering of process numbers, and its
// creation time in 100 ns since 1601).
#include <windows.h>

#include <cstdint>
#include <string>

#include "collection_digests.h"
#include "collection_run_fixture.h"
#include "system/wide_paths.h"

namespace make_test {
namespace {

TEST_F(CollectionRun, aDocumentClaimedByALiveTaskIsLeftToIt) {
    const std::string path = "cd/anim/run.dat";
    const std::string name = sha256Of(path).substr(0, 32);
    wchar_t host[256] = {};
    DWORD size = DWORD(std::size(host));
    ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, host, &size));
    // This test's own process, alive all along.
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    const std::string start =
        std::to_string(uint64_t(created.dwHighDateTime) << 32 | created.dwLowDateTime);
    fs::create_directories(dir.file("OUT/claims"));
    writeWholeFile(dir.file("OUT/claims/" + name + ".claim"),
                   Json{{"path", path},
                        {"host", narrowText(std::wstring(host, size))},
                        {"system", "windows"},
                        {"pid", long(GetCurrentProcessId())},
                        {"start", start}}
                           .dump() +
                       "\n");
    fs::copy_file(dir.file("plan.jsonl"), dir.file("OUT/plan.jsonl"));
    const ToolRun run = runShare();
    EXPECT_NE(run.err.find("1 left to other tasks"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(path + ": held by host"), std::string::npos) << run.err;
    EXPECT_EQ(doneCounts(dir.file("OUT")).count(path), 0u);
    EXPECT_EQ(doneCounts(dir.file("OUT")).size(), 3u);
}

}  // namespace
}  // namespace make_test
