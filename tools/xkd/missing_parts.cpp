#include "missing_parts.h"

#include <cstdio>
#include <filesystem>

#include "base/memory.h"
#include "commands.h"
#include "document/chunk_tags.h"
#include "document/load.h"
#include "files/readers.h"
#include "report_display.h"

namespace {

// The chunk a tag begins, as a reader of the format names it.
std::string chunkKind(int16_t tag) {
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
            return "a chunk of no known kind (tag " + std::to_string(tag) + ")";
    }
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

// Where the body stopped, in the words of its document: "it" for the first volume, the volume's
// path for a later one.
std::string stopText(const std::string& written, const BodyAccount& account) {
    const BodyStop& stop = *account.stop;
    const std::string volume =
        stop.volume == account.volumes.front().name ? "it" : volumePath(written, stop.volume);
    const std::string place =
        stop.tag == 0 ? "after a whole chunk" : "inside " + chunkKind(stop.tag);
    const std::string bytes =
        stop.offset >= 0 ? " after " + std::to_string(stop.offset) + " bytes" : "";
    if (stop.fileEnded)
        return written + " is cut short: " + volume + " ends" + bytes + ", " + place;
    const std::string where = stop.offset >= 0 ? " at byte " + std::to_string(stop.offset) : "";
    if (stop.status < 0) {
        return written + " cannot be read on from" + where +
               (volume == "it" ? "" : " of " + volume) + ": " + chunkKind(stop.tag) +
               " there is damaged";
    }
    return written + " cannot be read past" + where + (volume == "it" ? "" : " of " + volume) +
           " (a read error, " + place + ")";
}

}  // namespace

void addStrictOption(CLI::App& command, bool& strict) {
    command.add_flag("--strict", strict,
                     "A document that lacks part of itself (a next volume that is missing, a file"
                     " cut short, a sound that cannot be held in memory) fails the command with"
                     " exit 1 before anything is written; without it each missing part is a"
                     " warning and the output holds the rest");
}

std::vector<std::string> missingParts(const std::string& written) {
    const BodyAccount& account = accountOfLastBody();
    if (account.volumes.empty()) return {};
    std::vector<std::string> parts;
    for (const VolumeRecord& v : account.volumes) {
        if (v.present) continue;
        parts.push_back("volume " + volumePath(written, v.name) + " of " + written + " is missing" +
                        leftOutText(account));
    }
    if (account.stop) parts.push_back(stopText(written, account) + leftOutText(account));
    if (account.soundNotHeld) {
        const int32_t size = *account.soundNotHeld;
        parts.push_back(size < 0 ? "the sound of " + written + " declares " + std::to_string(size) +
                                       " bytes, which cannot be held;" + " it is left out"
                                 : "the sound of " + written + ", " + std::to_string(size) +
                                       " bytes, cannot be held in memory (the budget is " +
                                       memoryText(memoryBudget()) + "; " + memoryLimitVariable +
                                       " sets it); it is left out");
    }
    return parts;
}

int sayMissingParts(const std::vector<std::string>& parts, bool strict,
                    const std::string& nothingWritten) {
    for (const std::string& part : parts) {
        if (strict) {
            showError(part);
        } else {
            showWarning(part);
        }
    }
    if (!strict || parts.empty()) return exitSuccess;
    showError("--strict: " + nothingWritten);
    return exitFailed;
}
