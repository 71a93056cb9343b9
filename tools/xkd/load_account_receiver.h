#pragma once
// The tool's end of the account of the plug-in's document loads (document/load_account_record.h):
// the executable exports the receiver the plug-in looks for, and the receiver keeps the last
// account until the export takes it. So an export learns what the plug-in's own load left out of
// the document, and the sheets' rates, without loading the document itself.
#include <optional>

#include "document/load_account_record.h"

// Forgets any account received before: the next one taken is of a load after this call.
void forgetLoadAccount();

// The account of the plug-in's last load since forgetLoadAccount, or nullopt when it sent none
// (a load that failed, or a plug-in that does not send one).
std::optional<DocumentLoadAccount> takeLoadAccount();
