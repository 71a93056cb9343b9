#pragma once
// Everything a document load leaves that the host, composition or a later load can see, taken
// after the load and compared between two loads of the same document: the tests and the document
// fuzz target compare a load on one thread with one on worker threads.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/bytes.h"
#include "base/memory.h"
#include "document/body_account.h"
#include "document/load.h"
#include "document/sheets.h"
#include "document/slots.h"
#include "messages/message_buffer.h"
#include "pictures/display.h"
#include "pictures/store.h"

struct LoadOutcome {
    LoadStatus status = LoadStatus::loaded;
    std::string records;      // every record of the store
    std::vector<Bytes> data;  // and its bytes
    std::string account;
    std::vector<int32_t> sheets;  // each sheet's counts and cells
    std::string message;
    long allocations = 0;
    std::size_t memoryUsed = 0;
    Bytes buffers[3];  // work buffers A, B and C
};

inline std::string describeRecords() {
    std::ostringstream out;
    out << "capacity " << storeCapacity() << " stored " << storedCount() << "\n";
    for (int32_t i = 0; i < storeCapacity(); ++i) {
        const PictureRecord& r = *pictureRecord(i);
        if (r.owner == -1) continue;
        out << i << " " << r.name << " owner " << r.owner << " enc " << r.encoding << " " << r.width
            << "x" << r.height << "x" << r.depth << " mapped " << int(r.mapped) << " family "
            << int(r.family) << " size " << r.size << (r.data == nullptr ? " no data" : "") << "\n";
    }
    return out.str();
}

inline std::string describeAccount() {
    const BodyAccount& a = accountOfLastBody();
    std::ostringstream out;
    for (const VolumeRecord& v : a.volumes) out << v.name << (v.present ? "+" : "-") << " ";
    if (a.stop) {
        out << "stop " << a.stop->tag << " " << a.stop->fileEnded << " " << a.stop->status << " "
            << a.stop->volume << " " << a.stop->offset;
    }
    out << " unread " << a.picturesUnread << "/" << a.picturesAnnounced << " " << a.sheetsUnread
        << "/" << a.sheetsAnnounced << " " << a.soundUnread;
    return out.str();
}

// The same bytes in the three buffers before every load, so that what a load leaves is its own.
inline void fillWorkBuffers() {
    uint8_t* buffers[] = {workBufferA(), workBufferB(), workBufferC()};
    const uint32_t bytes = frameBytes();
    for (int b = 0; b < 3; ++b) {
        if (buffers[b] == nullptr) continue;
        for (uint32_t i = 0; i < bytes; ++i) buffers[b][i] = uint8_t(i * 7 + b * 50 + 3);
    }
}

// What the load that gave `status` and `slot` left, `allocations` attempted through the seam.
inline LoadOutcome takeLoadOutcome(LoadStatus status, int slot, long allocations) {
    LoadOutcome outcome;
    outcome.status = status;
    outcome.allocations = allocations;
    outcome.memoryUsed = memoryInUse();
    outcome.records = describeRecords();
    for (int32_t i = 0; i < storeCapacity(); ++i) {
        const PictureRecord& r = *pictureRecord(i);
        if (r.owner != -1 && r.data != nullptr) outcome.data.emplace_back(r.data, r.data + r.size);
    }
    outcome.account = describeAccount();
    if (slot >= 0) {
        for (const SheetTimeline* sheet : documentSlot(slot)->sheets) {
            if (sheet == nullptr) continue;
            outcome.sheets.push_back(sheet->frameCount);
            outcome.sheets.push_back(sheet->layerCount);
            outcome.sheets.insert(outcome.sheets.end(), &sheet->cells[0][0],
                                  &sheet->cells[0][0] + sheetCellCount);
        }
    }
    outcome.message = messageBuffer;
    uint8_t* buffers[] = {workBufferA(), workBufferB(), workBufferC()};
    for (int b = 0; b < 3; ++b) {
        if (buffers[b] != nullptr) outcome.buffers[b].assign(buffers[b], buffers[b] + frameBytes());
    }
    return outcome;
}

// What differs between two outcomes, "" when nothing does.
inline std::string differenceOf(const LoadOutcome& one, const LoadOutcome& other) {
    std::string differs;
    const auto check = [&](bool same, const std::string& what) {
        if (!same) differs += what + "\n";
    };
    check(one.status == other.status, "status");
    check(one.records == other.records, "records:\n" + one.records + "---\n" + other.records);
    check(one.data == other.data, "picture bytes");
    check(one.account == other.account, "account: " + one.account + " | " + other.account);
    check(one.sheets == other.sheets, "sheets");
    check(one.message == other.message, "report: " + one.message + " | " + other.message);
    check(one.allocations == other.allocations, "allocations: " + std::to_string(one.allocations) +
                                                    " | " + std::to_string(other.allocations));
    check(one.memoryUsed == other.memoryUsed,
          "memory: " + std::to_string(one.memoryUsed) + " | " + std::to_string(other.memoryUsed));
    for (int b = 0; b < 3; ++b)
        check(one.buffers[b] == other.buffers[b], "buffer " + std::string(1, char('A' + b)));
    return differs;
}
