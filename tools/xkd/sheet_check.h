#pragma once
// What the tool can tell about a sheet that the plug-in does not say: the plug-in's movie writer
// reports nothing when a sheet cannot be written, and a rate set with xKDVitesse reaches only
// the sheets that carry no rate of their own. Why a sheet was not written is found by loading the
// document here by the same library code, as the plug-in loaded it.
#include <string>

#include "document/load_account_record.h"

// The rate of a sheet without one of its own while no host has set another.
constexpr int defaultSheetRate = 25;

// Why sheet `sheet` of the document `written` (as the user wrote it), loaded with
// `rate` for sheets without a rate of their own, was not written as a movie in the work
// directory `work`: no such sheet, a rate a movie cannot take, or the work directory and the
// reason it refused the file. (A sheet without frames is written, as a movie of no length.)
std::string unwrittenSheetCause(const std::string& written, int sheet, int rate,
                                const std::string& work);

// The own rate of sheet `sheet` of the document whose load the account tells of, loaded with
// `rate` for sheets without one, when it has one other than `rate` (so that `rate` does not
// apply to it), else 0.
int ownRateOtherThan(const DocumentLoadAccount& load, int sheet, int rate);
