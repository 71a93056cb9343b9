// The account of each document load, as xKDChargerFichier hands it to the program that exports a
// receiver for it (this test program does, as the tool does), and the record's guard against a
// sender of another version.
#include "document/load_account_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "document/sheets.h"
#include "host/handlers.h"
#include "movie/encoding_threads.h"
#include "support/file_fixtures.h"
#include "support/host_call.h"
#include "system/program_functions.h"

namespace {

int recordsReceived = 0;
std::optional<DocumentLoadAccount> received;

}  // namespace

// The record holds only during the call: what it says is taken then.
extern "C" XKD_PROGRAM_EXPORT void xkdToolLoadAccount(const LoadAccountRecord* record) {
    ++recordsReceived;
    received = receivedLoadAccount(record);
}

namespace {

class LoadAccount : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Call(xKDInit, {dir.path()}).text(), "");
        recordsReceived = 0;
        received.reset();
    }
    void TearDown() override { (void)Call(xKDExit, {}); }
    TemporaryDirectory dir;
};

// A document whose second volume (its second sheet, at its own rate) is missing: the program
// hears of the volume, the sheet left out and the rate of the sheet that came, as the load's own
// account has them; of a load that fails it hears nothing.
TEST_F(LoadAccount, theProgramHearsWhatEachLoadLeftOutAndNothingOfALoadThatFailed) {
    DocumentSpec doc;
    doc.pictures.push_back({.name = "one", .content = Bytes(320 * 240, 0x40)});
    doc.sheets.push_back({.number = 0, .rate = 12, .cells = {0, 0}});
    doc.sheets.push_back({.number = 2, .rate = 30, .cells = {0}});
    doc.fileName = "PARTS.KD";
    doc.volumeStarts = {4};
    const std::vector<std::string> paths = writeDocument(doc, dir.path());
    ASSERT_EQ(paths.size(), 2u);
    std::filesystem::remove(paths.back());

    EXPECT_EQ(Call(xKDChargerFichier, {paths.front()}).text(), "");
    ASSERT_EQ(recordsReceived, 1);
    ASSERT_TRUE(received);
    const DocumentLoadAccount own = accountOfLoad(0);
    const BodyAccount& body = received->body;
    ASSERT_EQ(body.volumes.size(), 2u);
    EXPECT_EQ(body.volumes[0].name, own.body.volumes[0].name);
    EXPECT_TRUE(body.volumes[0].present);
    EXPECT_EQ(body.volumes[1].name, own.body.volumes[1].name);
    EXPECT_FALSE(body.volumes[1].present);
    EXPECT_EQ(body.stop.has_value(), own.body.stop.has_value());
    EXPECT_EQ(body.sheetsAnnounced, 2);
    EXPECT_EQ(body.sheetsUnread, 1);
    EXPECT_EQ(body.picturesUnread, 0);
    EXPECT_FALSE(body.soundNotHeld);
    EXPECT_EQ(received->sheetRates[0], 12);
    EXPECT_EQ(received->sheetRates[1], noSheetRate);
    EXPECT_EQ(received->sheetRates[2], noSheetRate);
    EXPECT_EQ(received->memoryBudget, memoryBudget());
    EXPECT_EQ(received->encoderThreads, fittingEncoderThreads());
    EXPECT_GE(received->encoderThreads, 1);

    EXPECT_NE(Call(xKDChargerFichier, {dir.file("NONE.KD")}).text(), "");
    EXPECT_EQ(recordsReceived, 1);
}

TEST(LoadAccountRecord, aRecordOfAnotherVersionOrASmallerSizeIsNotTaken) {
    LoadAccountRecord record{};
    record.size = sizeof record;
    record.version = loadAccountVersion;
    record.sheetRates[0] = 7;
    ASSERT_TRUE(receivedLoadAccount(&record));
    EXPECT_EQ(receivedLoadAccount(&record)->sheetRates[0], 7);
    record.version = loadAccountVersion + 1;
    EXPECT_FALSE(receivedLoadAccount(&record));
    record.version = loadAccountVersion;
    record.size = sizeof record - 8;
    EXPECT_FALSE(receivedLoadAccount(&record));
    EXPECT_FALSE(receivedLoadAccount(nullptr));
}

}  // namespace
