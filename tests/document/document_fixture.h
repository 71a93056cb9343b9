#pragma once
// The state document loading needs, set up as start-up sets it and torn down in reverse, plus
// helpers to write documents with the document writer and look at what a load left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/document_writer.h"
#include "base/memory.h"
#include "document/header.h"
#include "document/huffman.h"
#include "document/load.h"
#include "document/slots.h"
#include "files/directories.h"
#include "files/file_access.h"
#include "files/open_files.h"
#include "files/readers.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"
#include "pictures/display.h"
#include "pictures/run_length.h"
#include "pictures/store.h"
#include "support/file_fixtures.h"
#include "support/host_call.h"
#include "support/reader_state.h"

// Every error report reads "[TEXT] titled \"P CODE\"", as lastReport() expects.
inline void loadDocumentCatalogue() {
    std::string catalogue = "T X E-1 P\nT X E-3 %s%s\nT X E-4 [fallback %s %d]\n";
    for (int code : {102, 103, 106, 107, 108, 110, 111, 114, 115, 120, 121, 124, 401, 402, 403, 406,
                     410, 601}) {
        catalogue += "E X E" + std::to_string(code) + " [%s]\n";
    }
    if (loadCatalogue(catalogue.c_str(), 'E') != 0) throw std::runtime_error("catalogue");
}

class DocumentTest : public testing::Test {
  protected:
    void SetUp() override {
        loadDocumentCatalogue();
        ASSERT_NO_FATAL_FAILURE(startReaderState());
        buildDefaultPalette();
        defaultFrameRate = 25;
        clearMessage();
    }
    void TearDown() override {
        failAllocation(0);
        failRead(0);
        stopReaderState();
        EXPECT_EQ(openFileCount(), 0) << "a load left a file open";
        initFileAccess();
        freeCatalogue();
        defaultFrameRate = 25;
    }

    // Writes the document into the test's directory; the path of its first volume.
    std::string write(const DocumentSpec& spec) { return writeDocument(spec, dir.path()).front(); }
    std::string write(const std::vector<Volume>& volumes) {
        return writeVolumes(volumes, dir.path()).front();
    }
    // A one-volume document of a header and the chunks as given.
    std::string writeChunks(const HeaderFields& header, const std::vector<Bytes>& chunks,
                            const std::string& fileName = "DOC.KD") {
        DocumentSpec layout;
        layout.fileName = fileName;
        return write(layOutVolumes(layout, header, chunks));
    }

    // xKDChargerFichier with one argument; its result text.
    static std::string charger(const std::string& path) {
        const Call made(xKDChargerFichier, {path});
        EXPECT_EQ(made.flag1, 0);
        EXPECT_EQ(made.flag2, 0);
        return made.result == nullptr ? "<null>" : made.result;
    }

    static DocumentSlot& slot(int index = 0) { return *documentSlot(index); }
    static const SheetTimeline* sheet(int number, int index = 0) {
        return slot(index).sheets[number];
    }

    // The 8-bit picture held by a store record, unpacked.
    static Bytes storedPixels(int32_t index) {
        const PictureRecord* record = pictureRecord(index);
        if (record == nullptr) return {};
        Bytes pixels(frameBytes(), 0);
        if (unpackStoredPicture(*record, pixels.data(), frameBytes()) != 0) return {};
        pixels.resize(static_cast<std::size_t>(pixelCount()));
        return pixels;
    }
    // The store record a cell of a loaded sheet names.
    static const PictureRecord* cellRecord(int sheetNumber, int frame, int layer) {
        return pictureRecord(sheet(sheetNumber)->cells[frame][layer]);
    }
    // The records owned by a slot.
    static int ownedRecords(int owner) {
        int count = 0;
        for (int32_t i = 1; i < storeCapacity(); ++i) count += pictureRecord(i)->owner == owner;
        return count;
    }

    TemporaryDirectory dir;
};

// A header with counts (the header writer's record has fields without defaults, so it is
// filled here rather than with designated initialisers).
inline HeaderFields headerWith(int version, int sheets, int pictures, int sounds = 0) {
    HeaderFields header;
    header.version = version;
    header.sheetCount = sheets;
    header.pictureCount = pictures;
    header.soundCount = sounds;
    return header;
}

// A document of one picture of display mode 0 and one sheet showing it for three frames.
inline DocumentSpec smallDocument(int version = 13) {
    DocumentSpec doc;
    doc.header.version = version;
    doc.header.title = "Small";
    doc.pictures.push_back({.name = "one", .chunk = 24, .encoding = 2});
    doc.sheets.push_back({.number = 0, .layerCount = 1, .cells = {0, 0, 0}});
    return doc;
}

// Palette indices a picture of 8-bit shades maps to through a family's table.
inline Bytes mappedShades(const Bytes& shades, int family) {
    Bytes out(shades.size());
    for (std::size_t i = 0; i < shades.size(); ++i) out[i] = shadeTable(family)[shades[i] / 8];
    return out;
}
