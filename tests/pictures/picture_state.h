#pragma once
// A fresh display state and picture store for each test: display mode 0 with its four buffers,
// a new store, and a catalogue whose error reports show their code. Every picture a test stores
// is released again, so leak checks see only what the code under test loses.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/memory.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/store.h"
#include "support/file_fixtures.h"

class PictureStateTest : public testing::Test {
  protected:
    void SetUp() override {
        loadCodeCatalogue();
        setFrameDepth(startFrameDepth);
        setScreenHeightLimit(startScreenHeightLimit);
        ASSERT_EQ(setDisplayMode(0), 0);
        ASSERT_EQ(createPictureStore(), 0);
        clearMessage();
    }
    void TearDown() override {
        failAllocation(0);
        for (int32_t i = 1; i < storeCapacity(); ++i) {
            if (pictureRecord(i)->owner >= 0) releaseDocumentPictures(pictureRecord(i)->owner);
        }
        destroyPictureStore();
        releaseFrameBuffers();
        setScreenHeightLimit(startScreenHeightLimit);
    }
    // A record handed out, owned by `slot` and not yet stored, as the document reader fills it.
    static PictureRecord& ownedRecord(int32_t slot = 0) {
        const int32_t index = allocatePictureRecord();
        EXPECT_GT(index, 0);
        PictureRecord& record = *pictureRecord(index);
        resetPictureRecord(record);
        record.owner = slot;
        return record;
    }
};
