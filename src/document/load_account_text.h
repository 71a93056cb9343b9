#pragma once
// What a document load left out (body_account.h), and a sheet a document lacks, in the words
// the user reads: the xkd tool says them as warnings (or with --strict as errors), and the
// browser player shows them, so that both word each missing part alike.
#include <string>
#include <vector>

#include "document/load_account_record.h"
#include "document/slots.h"

// One phrase for each part the load told of in `load` left out of the document `written` (as
// the user wrote it: a path, a file name, a URL): the volume that is missing, where the document
// was cut short, pictures the store could not take, the sound or a sheet that could not be held;
// none for a whole document. `budgetSetting` follows the memory budget where a phrase names it
// ("XKD_MEMORY_LIMIT sets it"); "" adds nothing.
std::vector<std::string> missingPartTexts(const std::string& written,
                                          const DocumentLoadAccount& load,
                                          const std::string& budgetSetting);

// The phrase for a document `written` that lacks sheet `sheet`, naming the sheets it has in
// `slot` (nullptr: none).
std::string noSuchSheetText(const std::string& written, int sheet, const DocumentSlot* slot);
