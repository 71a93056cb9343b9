/*
 * Checks how a document path becomes a directory and a name, and how the two are joined again,
 * against real directories made for the test. A path is first put into backslash form, then
 * splitDocumentPath stores its directory part and hands back the name, and resolveDocumentPath and
 * checkDocumentAccess join that name to the stored directory. The document directory, the work
 * directory, the switch for file-error reports and the last report outlive a single call, so the
 * tests set or clear what they depend on before they look at it. Failures are checked twice, by
 * the returned code and by the code and text in lastReport().
 */
#include "files/directories.h"
#include "files/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "messages/report.h"
#include "support/file_fixtures.h"

namespace {

class DirectoriesTest : public testing::Test {
  protected:
    // initFileAccess makes the current directory the document directory and switches reports on,
    // which undoes what an earlier test left behind. The message is cleared last, so a test that
    // expects an empty Report{} does not see one from the setup.
    void SetUp() override {
        loadCodeCatalogue();
        initFileAccess();
        std::filesystem::create_directory(temp.file("docs"));
        clearMessage();
    }
    // Makes dir the document directory, failing the test if it cannot be.
    void useDocumentDirectory(std::string dir) { ASSERT_EQ(setDocumentDirectory(dir), 0); }

    TemporaryDirectory temp;
};

TEST_F(DirectoriesTest, normalizingTurnsEverySlashIntoABackslashAndKeepsAnyLength) {
    // 306 characters in all (1 + 300 + 5), so a fixed buffer of 256 would cut it.
    const std::string longPath = "/" + std::string(300, 'x') + "/a.kd";
    struct Case {
        const char* source;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/docs/a.kd", "\\tmp\\docs\\a.kd"},
        {"a\\b/c", "a\\b\\c"},
        {"", ""},
        {nullptr, ""},
        {longPath.c_str(), "\\" + std::string(300, 'x') + "\\a.kd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The old text must be replaced, not appended to, even when the source is empty or null.
        std::string out = "previous";
        // The result is the length of the text written: 14 for "/tmp/docs/a.kd", 0 for a null
        // source.
        EXPECT_EQ(normalizeSeparators(c.source, out), c.expected.size());
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(DirectoriesTest, splittingAPathSetsTheDirectoryAndTheName) {
    const std::string docs = temp.systemForm("docs");
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::string name;
        std::string directory;
    };
    // The name is what follows the last backslash, and the backslashes left at the end of the
    // directory are dropped: docs\\\\a.kd gives docs and a.kd. With nothing after the last
    // backslash the name is empty. The literals double each backslash, so "\\\\a.kd" holds two.
    const Case cases[] = {
        {"plain path", docs + "\\a.kd", 0, "a.kd", docs},
        {"two backslashes before the name", docs + "\\\\a.kd", 0, "a.kd", docs},
        {"many backslashes before the name", docs + "\\\\\\\\a.kd", 0, "a.kd", docs},
        {"trailing backslash", docs + "\\", 0, "", docs},
        {"no backslash: the directory whole", ".", 0, "", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the current directory back in force, so that a case cannot pass on the directory
        // set by the case before it.
        initFileAccess();
        std::string name = "previous";
        EXPECT_EQ(splitDocumentPath(c.path.c_str(), name), c.result);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(documentDirectory(), c.directory);
        EXPECT_EQ(lastReport(), Report{});
    }
}

TEST_F(DirectoriesTest, anEmptyOrAbsentPathOnlyEmptiesTheName) {
    useDocumentDirectory(temp.systemForm("docs"));
    // The cast is needed because a braced list of a string literal and a plain nullptr has no
    // common type to deduce.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        std::string name = "previous";
        EXPECT_EQ(splitDocumentPath(path, name), 0);
        EXPECT_EQ(name, "");
        EXPECT_EQ(documentDirectory(), temp.systemForm("docs"));
    }
}

TEST_F(DirectoriesTest, aMissingDirectoryIsReportedAndThePreviousOneStays) {
    const std::string docs = temp.systemForm("docs");
    useDocumentDirectory(docs);
    writeBytes(temp.file("docs/a.kd"), {1});

    std::string name;
    const std::string missing = temp.systemForm("missing");
    // The failure does not stop the split: the name is still handed over, while the stored
    // directory is left alone.
    EXPECT_EQ(splitDocumentPath((missing + "\\a.kd").c_str(), name), 102);
    // The report names the directory without the file name or the backslash before it.
    EXPECT_EQ((Report{102, missing}), lastReport());
    EXPECT_EQ(name, "a.kd");
    EXPECT_EQ(documentDirectory(), docs);
    // The name is then looked up in the directory that stayed in force.
    EXPECT_EQ(checkDocumentAccess(name.c_str(), accessExists), 0);
}

TEST_F(DirectoriesTest, aMissingDirectoryIsSilentWhileFileReportsAreOff) {
    std::string dir = temp.systemForm("missing");
    setFileErrorReports(0);
    // The switch silences the report only; the caller still gets 102.
    EXPECT_EQ(setDocumentDirectory(dir), 102);
    // The switch outlives the call, so it is put back before the expectation.
    setFileErrorReports(1);
    EXPECT_EQ(lastReport(), Report{});
}

TEST_F(DirectoriesTest, settingTheDirectoryRemovesEveryTrailingBackslashAndWritesItBack) {
    const std::string docs = temp.systemForm("docs");
    // Three trailing backslashes. The argument has to be a variable because the trimmed text is
    // written back into it.
    std::string dir = docs + "\\\\\\";
    EXPECT_EQ(setDocumentDirectory(dir), 0);
    EXPECT_EQ(dir, docs);
    EXPECT_EQ(documentDirectory(), docs);
}

TEST_F(DirectoriesTest, aDirectoryDeeperThan255CharactersIsHeldWhole) {
    std::string host = temp.path();
    // Each round adds 61 characters until the path has at least 400. The levels are made one by
    // one because create_directory makes only the last one, and each name stays at 60 characters
    // so that the depth, not a single long name, is what gets tested.
    while (host.size() < 400) {
        host += "/" + std::string(60, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(host));
    }
    writeBytes(host + "/a.kd", {1});
    std::string path, name;
    normalizeSeparators((host + "/a.kd").c_str(), path);
    EXPECT_EQ(splitDocumentPath(path.c_str(), name), 0);
    EXPECT_EQ(name, "a.kd");
    // Compared as paths: the system's form has '\' on Windows, '/' elsewhere.
    EXPECT_EQ(std::filesystem::path(systemPath(documentDirectory())), std::filesystem::path(host));
    // The bare name has to be joined to the long directory again, so a directory cut short on the
    // way would give 103 here.
    EXPECT_EQ(checkDocumentAccess("a.kd", accessExists), 0);
}

TEST_F(DirectoriesTest, theAccessTestReportsTheResolvedPath) {
    const std::string docs = temp.systemForm("docs");
    useDocumentDirectory(docs);
    writeBytes(temp.file("docs/a.kd"), {1});
    EXPECT_EQ(checkDocumentAccess("a.kd", accessExists), 0);
    EXPECT_EQ(lastReport(), Report{});
    EXPECT_EQ(checkDocumentAccess("b.kd", accessExists), 103);
    // The text is the joined path, not the name passed in, so the report shows where the file was
    // looked for.
    EXPECT_EQ((Report{103, docs + "\\b.kd"}), lastReport());
    // An empty name would resolve to the directory itself.
    EXPECT_EQ(checkDocumentAccess("", accessExists), 103);
    // The directory docs exists, yet the empty name is refused, and the reported path ends in the
    // joining backslash.
    EXPECT_EQ((Report{103, docs + "\\"}), lastReport());
}

TEST_F(DirectoriesTest, aPathWithoutBackslashLeavesAnEmptyNameThatFailsTheAccessTest) {
    // A document given by its bare name becomes the directory itself; the name is then empty and
    // the resolved path (the document followed by a backslash) does not exist.
    writeBytes(temp.file("a.kd"), {1});
    // The current directory belongs to the whole process. Both calls must run while it is changed,
    // since "a.kd" is relative, and it is put back before the checks so that later tests start
    // from the usual place.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    std::string name;
    const int split = splitDocumentPath("a.kd", name);
    const int access = checkDocumentAccess(name.c_str(), accessExists);
    std::filesystem::current_path(previous);

    // The split succeeds although a.kd is a file, so the test made on a new document directory
    // does not tell a file from a directory.
    EXPECT_EQ(split, 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(documentDirectory(), "a.kd");
    EXPECT_EQ(access, 103);
    EXPECT_EQ((Report{103, "a.kd\\"}), lastReport());
}

TEST_F(DirectoriesTest, resolvingWithoutADocumentDirectoryUsesTheNameAsItStands) {
    const std::string docs = temp.systemForm("docs");
    useDocumentDirectory(docs);
    EXPECT_EQ(resolveDocumentPath("a.kd"), docs + "\\a.kd");
    std::string root = "\\";  // trims to the empty text: no document directory
    ASSERT_EQ(setDocumentDirectory(root), 0);
    EXPECT_EQ(documentDirectory(), "");
    // With no directory there is no joining backslash either; "\\a.kd" would point at the root
    // instead.
    EXPECT_EQ(resolveDocumentPath("a.kd"), "a.kd");
}

TEST_F(DirectoriesTest, startingFileAccessTakesTheCurrentDirectoryInTheSystemForm) {
    // Both settings are moved away from their starting values first, so the checks below prove
    // that initFileAccess resets them.
    setFileErrorReports(0);
    useDocumentDirectory(temp.systemForm("docs"));
    initFileAccess();
    std::string expected;
    normalizeSeparators(std::filesystem::current_path().string().c_str(), expected);
    EXPECT_EQ(documentDirectory(), expected);
    EXPECT_EQ(fileErrorReportsOn(), 1);
}

TEST_F(DirectoriesTest, theWorkDirectoryIsUsedCreatedOrReported) {
    std::filesystem::create_directory(temp.file("existing"));
    struct Case {
        const char* what;
        std::string path;
        int result;
        bool existsAfter;
        Report report;
    };
    // Only the last level is created: "created" has an existing parent and is made, while
    // none\\work lacks its parent and fails. The failure returns -1, and the code 114 appears only
    // in the report.
    const Case cases[] = {
        {"existing", temp.systemForm("existing"), 0, true, {}},
        {"existing, trailing backslash", temp.systemForm("existing") + "\\", 0, true, {}},
        {"missing, parent exists", temp.systemForm("created"), 0, true, {}},
        {"missing parent",
         temp.systemForm("none\\work"),
         -1,
         false,
         {114, temp.systemForm("none\\work")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one last report, so without this the check would see the report of the
        // previous case.
        clearMessage();
        setFileErrorReports(0);  // 114 is shown whatever the switch says
        EXPECT_EQ(setWorkDirectory(c.path.c_str()), c.result);
        setFileErrorReports(1);
        // The path is kept exactly as given, with its trailing backslash, and is kept even when
        // the directory could not be made.
        EXPECT_EQ(workDirectory(), c.path);
        EXPECT_EQ(std::filesystem::is_directory(systemPath(c.path)), c.existsAfter);
        EXPECT_EQ(lastReport(), c.report);
    }
}

TEST_F(DirectoriesTest, workPathsJoinTheWorkDirectoryAndTheName) {
    ASSERT_EQ(setWorkDirectory(temp.systemForm().c_str()), 0);
    std::string path;
    makeWorkPath("mirl0.mov", path);
    EXPECT_EQ(path, temp.systemForm() + "\\mirl0.mov");
    // Converted to the system's form, the joined text must name the same place as the fixture's
    // own path; the file itself is never created.
    EXPECT_EQ(std::filesystem::path(systemPath(path)),
              std::filesystem::path(temp.file("mirl0.mov")));
}

}  // namespace
