/*
 * Puts the memory budget and its environment variable into the tool's words. setting() reads the
 * variable afresh on each call and turns unset and empty alike into null, so the fault check and
 * the budget text agree on when a value was given. The amount shown comes from memoryBudget(),
 * while the variable's own text is quoted beside it.
 */
#include "memory_setting.h"

#include <cstdio>
#include <cstdlib>

#include "base/memory.h"

namespace {

const char* setting() {
    const char* text = std::getenv(memoryLimitVariable);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

}  // namespace

// Whole bytes below 1 KiB; above, the largest unit that gives 1 or more, to one decimal when the
// amount is not whole in it.
std::string memoryAmountText(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double amount = double(bytes) / 1024;
    int unit = 0;
    // 1536 bytes enter as 1.5 and stay in KiB ("1.5 KiB"); 65536 enter as 64 ("64 KiB"). The bound
    // on unit keeps the index inside units, so 1024 TiB and more are still given in TiB.
    while (amount >= 1024 && unit < 3) {
        amount /= 1024;
        ++unit;
    }
    char text[48];
    if (amount == double(static_cast<unsigned long long>(amount))) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(amount),
                      units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    }
    return text;
}

std::string memorySettingFault() {
    const char* text = setting();
    std::size_t bytes = 0;
    // Only whether the text parses counts here; the parsed amount is dropped.
    if (text == nullptr || parseMemoryAmount(text, &bytes)) return "";
    return std::string(memoryLimitVariable) + "=" + text +
           " is not an amount of memory: it takes a whole number of bytes, alone or followed by"
           " K, M or G (1024, 1024² or 1024³ bytes), as in 65536, 64K, 512M or 2G";
}

std::string memoryBudgetText() {
    const std::string amount = memoryAmountText(memoryBudget());
    if (const char* text = setting()) {
        return "memory budget: " + amount + ", " + memoryLimitVariable + "=" + text;
    }
    return "memory budget: " + amount + ", half the machine's memory; " + memoryLimitVariable +
           " sets another";
}

std::string notEnoughMemoryText(const std::string& what) {
    return "not enough memory for " + what + " (" + memoryBudgetText() + ")";
}
