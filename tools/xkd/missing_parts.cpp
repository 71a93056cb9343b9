/*
 * Turns the account of a load into one text per missing part, then into messages and an exit
 * status. The shorter missingParts pairs this process's last load with the current budget and
 * hands both to the longer one, so it has to run before another load takes that account's place.
 */
#include "missing_parts.h"

#include "base/memory.h"
#include "commands.h"
#include "document/load.h"
#include "document/load_account_text.h"
#include "report_display.h"

void addStrictOption(CLI::App& command, bool& strict) {
    command.add_flag(
        "--strict", strict,
        "A document that lacks part of itself (a next volume that is missing, a file"
        " cut short, pictures the picture store cannot take, a sound or sheet that cannot"
        " be held in memory) fails the command"
        " with exit 1 before anything is written; without it each missing part is a"
        " warning and the output holds the rest");
}

std::vector<std::string> missingParts(const std::string& written) {
    return missingParts(written, DocumentLoadAccount{accountOfLastBody(), {}, memoryBudget()});
}

std::vector<std::string> missingParts(const std::string& written, const DocumentLoadAccount& load) {
    return missingPartTexts(written, load, std::string(memoryLimitVariable) + " sets it");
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
    // Missing parts without strict still count as success; with it, the closing error comes once,
    // after every part has been named.
    if (!strict || parts.empty()) return exitSuccess;
    showError("--strict: " + nothingWritten);
    return exitFailed;
}
