#include "load_account_receiver.h"

#include <mutex>

#include "system/program_functions.h"

namespace {

std::mutex keeping;
std::optional<DocumentLoadAccount> lastAccount;

}  // namespace

// A record of another version or size is not taken: the export then loads the document itself.
extern "C" XKD_PROGRAM_EXPORT void xkdToolLoadAccount(const LoadAccountRecord* record) {
    std::optional<DocumentLoadAccount> account = receivedLoadAccount(record);
    const std::lock_guard<std::mutex> lock(keeping);
    lastAccount = std::move(account);
}

void forgetLoadAccount() {
    const std::lock_guard<std::mutex> lock(keeping);
    lastAccount.reset();
}

std::optional<DocumentLoadAccount> takeLoadAccount() {
    const std::lock_guard<std::mutex> lock(keeping);
    std::optional<DocumentLoadAccount> account = std::move(lastAccount);
    lastAccount.reset();
    return account;
}
