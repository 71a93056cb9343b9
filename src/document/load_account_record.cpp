/*
 * Carries the account of a document load across a binary boundary as a flat C record. On the
 * sending side the last body's account is joined with sheet rates and the memory budget, then
 * flattened into a record that borrows the account's strings and arrays for one synchronous call.
 * The receiving side checks the record and copies everything into owned strings and vectors, so
 * its result outlives that call. The two conversions mirror each other field by field, and a field
 * added to one needs its counterpart in the other.
 */
#include "document/load_account_record.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory.h"
#include "document/load.h"
#include "document/slots.h"
#include "system/program_functions.h"

DocumentLoadAccount accountOfLoad(int slot) {
    // Copies the body account, so a later body read does not change this one. encoderThreads stays
    // 0 until the caller fills it in.
    DocumentLoadAccount account{accountOfLastBody(), {}, memoryBudget()};
    // A negative slot, as after a failed load, gives noSheetRate for all sheets but still keeps
    // the body account.
    const DocumentSlot* loaded = slot < 0 ? nullptr : documentSlot(slot);
    for (int i = 0; i < sheetsPerDocument; ++i) {
        const SheetTimeline* sheet = loaded == nullptr ? nullptr : loaded->sheets[i];
        account.sheetRates[i] = sheet == nullptr ? noSheetRate : sheet->rate;
    }
    return account;
}

void sendLoadAccount(const DocumentLoadAccount& account) {
    const auto receiver =
        reinterpret_cast<LoadAccountReceiver>(programFunction(loadAccountReceiverName));
    if (receiver == nullptr) return;
    const BodyAccount& body = account.body;
    // Must live until the receiver returns, since the record points into its storage.
    std::vector<LoadAccountVolume> volumes;
    for (const VolumeRecord& v : body.volumes) volumes.push_back({v.name.c_str(), v.present});
    // Zeroed first, so without a stop the stop fields read as 0 and null.
    LoadAccountRecord record{};
    record.size = sizeof record;
    record.version = loadAccountVersion;
    record.volumes = volumes.data();
    record.volumeCount = int32_t(volumes.size());
    if (body.stop) {
        record.stopped = 1;
        record.stopTag = body.stop->tag;
        record.stopFileEnded = body.stop->fileEnded;
        record.stopStatus = body.stop->status;
        record.stopVolume = body.stop->volume.c_str();
        record.stopOffset = body.stop->offset;
    }
    record.picturesAnnounced = body.picturesAnnounced;
    record.picturesUnread = body.picturesUnread;
    record.sheetsAnnounced = body.sheetsAnnounced;
    record.sheetsUnread = body.sheetsUnread;
    record.soundUnread = body.soundUnread;
    // The flag keeps a sound of 0 bytes that was not held apart from no such sound at all.
    record.soundNotHeldKnown = body.soundNotHeld.has_value();
    record.soundNotHeld = body.soundNotHeld.value_or(0);
    record.sheetsNotHeld = body.sheetsNotHeld.data();
    record.sheetsNotHeldCount = int32_t(body.sheetsNotHeld.size());
    for (int i = 0; i < sheetsPerDocument; ++i) record.sheetRates[i] = account.sheetRates[i];
    record.memoryBudget = account.memoryBudget;
    record.picturesPastStore = body.picturesPastStore;
    record.picturesNotHeld = body.picturesNotHeld;
    record.encoderThreads = account.encoderThreads;
    receiver(&record);
}

std::optional<DocumentLoadAccount> receivedLoadAccount(const LoadAccountRecord* record) {
    // The size is tested before later fields are read. A larger record passes, because additions
    // go at the end.
    if (record == nullptr || record->size < sizeof(LoadAccountRecord) ||
        record->version != loadAccountVersion) {
        return std::nullopt;
    }
    DocumentLoadAccount account;
    BodyAccount& body = account.body;
    for (int32_t i = 0; i < record->volumeCount; ++i) {
        const LoadAccountVolume& v = record->volumes[i];
        body.volumes.push_back({v.name == nullptr ? "" : v.name, v.present != 0});
    }
    if (record->stopped) {
        body.stop = BodyStop{
            int16_t(record->stopTag), record->stopFileEnded != 0, record->stopStatus,
            record->stopVolume == nullptr ? "" : record->stopVolume, long(record->stopOffset)};
    }
    body.picturesAnnounced = record->picturesAnnounced;
    body.picturesUnread = record->picturesUnread;
    body.sheetsAnnounced = record->sheetsAnnounced;
    body.sheetsUnread = record->sheetsUnread;
    body.soundUnread = record->soundUnread != 0;
    if (record->soundNotHeldKnown) body.soundNotHeld = record->soundNotHeld;
    // A negative count becomes 0, giving an empty range: with -1 the end would otherwise precede
    // the start.
    body.sheetsNotHeld.assign(record->sheetsNotHeld,
                              record->sheetsNotHeld + std::max(record->sheetsNotHeldCount, 0));
    for (int i = 0; i < sheetsPerDocument; ++i) account.sheetRates[i] = record->sheetRates[i];
    account.memoryBudget = std::size_t(record->memoryBudget);
    body.picturesPastStore = record->picturesPastStore;
    body.picturesNotHeld = record->picturesNotHeld;
    account.encoderThreads = record->encoderThreads;
    return account;
}
