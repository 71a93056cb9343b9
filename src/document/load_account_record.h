#pragma once
// The account of a document load (body_account.h), passed from the plug-in to the program it was
// loaded into. After each document load the plug-in hands the account of its own load to the
// receiver the program exports under loadAccountReceiverName (system/program_functions.h): the
// xkd tool, which then tells its user what that load left out without loading the document a
// second time. Any other host exports no such receiver, and nothing is passed.
//
// The plug-in and the program are separate binaries, each with its own copy of this library, so
// what crosses is a plain C record: sizes and numbers, and pointers into the sender's data that
// hold only during the call. It begins with its size and version; a receiver takes no record of
// another version or of a size smaller than its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "document/body_account.h"
#include "document/sheets.h"

extern "C" {

struct LoadAccountVolume {
    const char* name;
    int32_t present;
};

struct LoadAccountRecord {
    uint32_t size;     // sizeof(LoadAccountRecord) as the sender built it
    uint32_t version;  // loadAccountVersion
    const LoadAccountVolume* volumes;
    int32_t volumeCount;
    int32_t stopped;  // the body stopped short: the stop fields that follow hold
    int32_t stopTag;
    int32_t stopFileEnded;
    int32_t stopStatus;
    const char* stopVolume;
    int64_t stopOffset;
    int32_t picturesAnnounced, picturesUnread;
    int32_t sheetsAnnounced, sheetsUnread;
    int32_t soundUnread;
    int32_t soundNotHeldKnown;  // soundNotHeld holds
    int32_t soundNotHeld;
    const int16_t* sheetsNotHeld;
    int32_t sheetsNotHeldCount;
    int32_t sheetRates[3];  // each sheet's rate as loaded; noSheetRate where there is no such sheet
    uint64_t memoryBudget;  // the sender's memory budget in bytes
    // Added at the end, so that a receiver built before them still takes the record.
    int32_t picturesPastStore, picturesNotHeld;
    int32_t encoderThreads;  // the sheet movie's encoder threads that fit that budget; 0 unknown
};

typedef void (*LoadAccountReceiver)(const LoadAccountRecord* record);
}

static_assert(sheetsPerDocument == 3);

constexpr const char* loadAccountReceiverName = "xkdToolLoadAccount";
constexpr uint32_t loadAccountVersion = 1;
// No rate a sheet can have (the format holds it in 16 bits).
constexpr int32_t noSheetRate = INT32_MIN;

// What a load came to, on either side of the record.
struct DocumentLoadAccount {
    BodyAccount body;
    std::array<int32_t, sheetsPerDocument>
        sheetRates{};  // noSheetRate where there is no such sheet
    std::size_t memoryBudget = 0;
    // How many encoder threads a sheet movie of the document may start within the budget (the
    // movie layer counts them, so the sender fills it in); 0 when not known.
    int encoderThreads = 0;
};

// The account of the last body read, which loaded into `slot`, with that slot's sheets' rates
// and this library's memory budget.
DocumentLoadAccount accountOfLoad(int slot);

// Hands the account to the program's receiver; nothing when the program exports none.
void sendLoadAccount(const DocumentLoadAccount& account);

// The account a record holds, or nullopt for a record of another version or too small a size.
std::optional<DocumentLoadAccount> receivedLoadAccount(const LoadAccountRecord* record);
