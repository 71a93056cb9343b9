#pragma once
// The memory budget as the tool speaks of it. The library reads XKD_MEMORY_LIMIT when its first
// block is taken, and there a value it cannot read can only mean the default (a host has no way
// to be told); the tool reads the variable before any work, refuses a value that is no amount,
// and names the budget in every report of memory running out.
#include <cstddef>
#include <string>

// Why XKD_MEMORY_LIMIT cannot be used, naming the variable, its value and the forms it takes;
// "" when it is unset, empty or an amount.
std::string memorySettingFault();

// "memory budget: 64 KiB, XKD_MEMORY_LIMIT=64K", or the default's amount (half the machine's
// memory) when the variable is not set.
std::string memoryBudgetText();

// An amount of memory: "10 bytes", "64 KiB", "1.5 GiB".
std::string memoryAmountText(std::size_t bytes);

// The tool's words for memory running out: "not enough memory for WHAT (memory budget: ...)".
std::string notEnoughMemoryText(const std::string& what);
