#pragma once
// `xkd export A B C --jobs J`: several documents exported at once, each by an `xkd export` process
// of its own, so that a document that fails, or crashes its process, costs only its own movie.
#include <optional>
#include <string>
#include <vector>

// The variable that names, to each export a batch starts, the channel of its progress lines.
constexpr const char* batchProgressVariable = "XKD_BATCH_PROGRESS";

struct BatchExportRequest {
    std::vector<std::string> documents;
    int sheet = 0;
    std::string work;  // the folder the movies go to; empty: the current one
    std::optional<int> rate;
    int jobs = 1;               // 1 or more
    bool overwrite = false;     // an existing WORK/NAME.EXT is replaced
    bool strict = false;        // a document that lacks part of itself fails its export
    std::string pluginPath;     // empty: the plug-in beside xkd
    std::string catalogueFile;  // empty: the shipped catalogue
    std::string language = "E";
    std::string format = "mov";           // the movies' extension as well
    std::vector<std::string> formatArgs;  // passed on to each document's export
};

// Runs the exports, J at a time, each writing WORK/NAME.EXT (EXT the format), NAME being the
// document's file name without its last extension (an existing one only with overwrite).
// Documents whose movies would have one name between them are not exported: each fails, naming
// the others. The exports end with the batch, however it ends. On a terminal, standard error
// shows one line per document that follows its progress. Afterwards the paths of the movies
// written go to standard output, in the order of the documents, and a summary of the documents
// that failed, with what their export said, to standard error. Returns 0 when every movie was
// written, 1 when any failed or the work folder cannot be made.
[[nodiscard]] int runBatchExport(const BatchExportRequest& request);
