#include "document/load_account_text.h"

#include <cstdio>
#include <filesystem>

#include "document/chunk_tags.h"
#include "pictures/store.h"

namespace {

// The chunk a tag begins, as a reader of the format names it; "" for a tag outside the table.
std::string knownChunkKind(int16_t tag) {
    switch (tag) {
        case chunkTag::legacyPicture:
        case chunkTag::storedPicture:
        case chunkTag::packedPicture:
        case chunkTag::familyPicture:
            return "a picture chunk";
        case chunkTag::legacyDescriptor:
        case chunkTag::descriptor:
        case chunkTag::familyDescriptor:
            return "a picture descriptor chunk";
        case chunkTag::sheetShort:
        case chunkTag::sheetWithSync:
        case chunkTag::sheetWithRate:
            return "a sheet header chunk";
        case chunkTag::sheetCells:
            return "a sheet chunk";
        case chunkTag::soundHeader:
        case chunkTag::soundHeaderPacked:
            return "the sound header chunk";
        case chunkTag::soundData:
            return "the sound chunk";
        case chunkTag::nextVolume:
            return "the next volume's name";
        default:
            return "";
    }
}

std::string chunkKind(int16_t tag) {
    const std::string kind = knownChunkKind(tag);
    return kind.empty() ? "a chunk of no known kind (tag " + std::to_string(tag) + ")" : kind;
}

// An amount of memory in the largest unit it reaches: "256 MiB", "1.5 GiB", "900 bytes".
std::string memoryText(std::size_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double amount = double(bytes);
    int unit = 0;
    while (unit < 4 && amount >= 1024) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, amount == double(long(amount)) ? "%.0f %s" : "%.1f %s", amount,
                  units[unit]);
    return text;
}

// "(the budget is 256 MiB; XKD_MEMORY_LIMIT sets it)"
std::string budgetText(const DocumentLoadAccount& load, const std::string& budgetSetting) {
    return "(the budget is " + memoryText(load.memoryBudget) +
           (budgetSetting.empty() ? "" : "; " + budgetSetting) + ")";
}

// What the header announced that the body did not take in: "; left out: 3 of 8 pictures, the
// sound", or "" when nothing was.
std::string leftOutText(const BodyAccount& account) {
    std::string items;
    const auto add = [&](const std::string& item) { items += (items.empty() ? "" : ", ") + item; };
    const auto count = [&](int32_t unread, int32_t announced, const std::string& one) {
        if (unread <= 0) return;
        if (announced == 1) return add("the " + one);
        add(std::to_string(unread) + " of " + std::to_string(announced) + " " + one + "s");
    };
    count(account.picturesUnread, account.picturesAnnounced, "picture");
    count(account.sheetsUnread, account.sheetsAnnounced, "sheet");
    if (account.soundUnread) add("the sound");
    return items.empty() ? "" : "; left out: " + items;
}

// A volume's path as the user would write it: its name beside the document `written`.
std::string volumePath(const std::string& written, const std::string& name) {
    const std::string folder = std::filesystem::path(written).parent_path().generic_string();
    return folder.empty() ? name : folder + "/" + name;
}

// Where the body stopped, in the words of its document: the first volume is the document, a later
// one is named by its path.
std::string stopText(const std::string& written, const BodyAccount& account) {
    const BodyStop& stop = *account.stop;
    const bool firstVolume = stop.volume == account.volumes.front().name;
    const std::string place =
        stop.tag == 0 ? "after a whole chunk" : "inside " + chunkKind(stop.tag);
    if (stop.fileEnded) {
        return written +
               " is cut short: " + (firstVolume ? "it" : volumePath(written, stop.volume)) +
               " ends" +
               (stop.offset >= 0 ? " after " + std::to_string(stop.offset) + " bytes" : "") + ", " +
               place;
    }
    const std::string where =
        (stop.offset >= 0 ? " after " + std::to_string(stop.offset) + " bytes" : "") +
        (firstVolume ? "" : " of " + volumePath(written, stop.volume));
    if (stop.status < 0) {
        return written + " stops" + where + ": " + chunkKind(stop.tag) +
               (knownChunkKind(stop.tag).empty() ? "" : " that cannot be read");
    }
    return written + " cannot be read" + where + " (a read error, " + place + ")";
}

// "1 picture of walk.kd cannot be held", "3 pictures of ..."
std::string picturesNotHeldText(int32_t count, const std::string& written) {
    return std::to_string(count) + (count == 1 ? " picture of " : " pictures of ") + written +
           " cannot be held";
}

std::string leftOutEnd(int32_t count) {
    return count == 1 ? "; it is left out" : "; they are left out";
}

}  // namespace

std::vector<std::string> missingPartTexts(const std::string& written,
                                          const DocumentLoadAccount& load,
                                          const std::string& budgetSetting) {
    const BodyAccount& account = load.body;
    if (account.volumes.empty()) return {};
    std::vector<std::string> parts;
    for (const VolumeRecord& v : account.volumes) {
        if (v.present) continue;
        parts.push_back("volume " + volumePath(written, v.name) + " of " + written + " is missing" +
                        leftOutText(account));
    }
    // A chunk no reader takes, after all the header announced, costs nothing: the document ends
    // there. A cut or a read error loses what the chunk held.
    const std::string leftOut = leftOutText(account);
    if (account.stop && (account.stop->status >= 0 || account.stop->fileEnded || !leftOut.empty()))
        parts.push_back(stopText(written, account) + leftOut);
    // The store is shared by every document a host has loaded, so its limit is given as the
    // pictures it holds in all.
    if (const int32_t count = account.picturesPastStore; count > 0) {
        parts.push_back(picturesNotHeldText(count, written) +
                        ": the picture store is full (it holds " + std::to_string(storeLimit - 1) +
                        " pictures)" + leftOutEnd(count));
    }
    if (const int32_t count = account.picturesNotHeld; count > 0) {
        parts.push_back(picturesNotHeldText(count, written) + " in memory " +
                        budgetText(load, budgetSetting) + leftOutEnd(count));
    }
    if (account.soundNotHeld) {
        const int32_t size = *account.soundNotHeld;
        parts.push_back(size < 0 ? "the sound of " + written + " declares " + std::to_string(size) +
                                       " bytes, which cannot be held; it is left out"
                                 : "the sound of " + written + ", " + std::to_string(size) +
                                       " bytes, cannot be held in memory " +
                                       budgetText(load, budgetSetting) + "; it is left out");
    }
    for (const int16_t sheet : account.sheetsNotHeld) {
        parts.push_back("sheet " + std::to_string(sheet) + " of " + written +
                        " cannot be held in memory " + budgetText(load, budgetSetting) +
                        "; it is left out");
    }
    return parts;
}

std::string noSuchSheetText(const std::string& written, int sheet, const DocumentSlot* slot) {
    std::string present;
    for (int n = 0; n < sheetsPerDocument && slot != nullptr; ++n) {
        if (slot->sheets[n] != nullptr)
            present += (present.empty() ? "" : ", ") + std::to_string(n);
    }
    return written + " has no sheet " + std::to_string(sheet) +
           (present.empty() ? " (it has no sheets)" : " (its sheets: " + present + ")");
}
