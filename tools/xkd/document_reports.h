#pragma once
// The reports about a document that `info`, `export` and `frames` show: the plug-in's, in the
// spelling the user gave the document, and those the tool words itself, so that each failure
// reads the same way in all three.
#include <string>

// A report of the plug-in (or of the library) about the document written as `document` on the
// command line, as a host shows it. A file that a document's version cannot even begin is said
// to be no document of the format, not one of an unknown version.
std::string documentReport(const std::string& report, const std::string& document);

// A document that could not be read although nothing was reported (the header command and the
// loader leave a missing file and a header that ends early to their caller): error 103 when the
// file is missing, else 108, worded from the catalogue.
std::string unreportedDocumentFailure(const std::string& document);
