#pragma once
// `xkd export DOC --format mp4|webm|mkv|gif|apng`: the sheet written for today's players by the
// tool itself (the plug-in writes only the sheet movie), from the same composition.
#include <optional>
#include <string>

#include "catalogue_option.h"

struct PlayerExportRequest {
    CatalogueOptions catalogue;
    std::string document;
    std::string format;  // one of playerFormatNames
    int sheet = 0;
    std::string work;  // the folder of mirlN.EXT; empty: the current one
    std::optional<int> rate;
    std::string output;  // empty: WORK/mirlN.EXT
    int crf = -1;
    bool burnCounter = false;
    bool overwrite = false;
    bool strict = false;  // a document that lacks part of itself fails the export
};

// The --format words other than mov, and what each is for, for --help.
std::string playerFormatHelp();
bool isPlayerFormat(const std::string& name);

// Writes the movie and prints its path; the exit status.
int runPlayerExport(const PlayerExportRequest& request);
