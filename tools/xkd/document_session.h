#pragma once
// A document loaded by the tool itself, with the library code the plug-in runs, for the
// subcommands that work on its sheets, pictures and sound directly (frames, info --sheets, sound,
// and the exports that do not write the sheet movie), and for `export` to see why the plug-in
// wrote no movie: the state the plug-in's start-up makes, the catalogue, and the document in slot
// 0, released in reverse when the session ends.
#include <string>

#include "catalogue_option.h"
#include "document/load.h"
#include "document/slots.h"

class DocumentSession {
  public:
    DocumentSession() = default;
    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    // Reads the catalogue, makes the state and loads the document, the rate of its sheets
    // defaulting to `rate`. False after a message on standard error.
    bool open(const CatalogueOptions& catalogue, const std::string& document, int rate = 25,
              LoadOptions options = {});
    // Makes the state and loads the document with the catalogue already read; "" or the
    // failure's report as a host shows it, not shown.
    std::string load(const std::string& document, int rate = 25, LoadOptions options = {});
    DocumentSlot& slot();
    // Sheet n of the document, or nullptr after a message on standard error.
    SheetTimeline* sheet(int n);

  private:
    bool start();

    std::string document;
    bool store = false;
    bool nodes = false;
};

// The phrase for a document that lacks sheet `sheet`, naming the sheets it has (`frames` and
// `export` say it alike, as the browser player does: document/load_account_text.h).
std::string noSuchSheetText(const std::string& written, int sheet);
