// The catalogue and the three report functions, with the catalogue text, the languages and the
// codes from the input. The input is split at its zero bytes: the catalogue text, then the code
// texts of xKDError, xKDMessage and xKDQuestion, then two report texts (as a document's names
// and paths reach reportError); its first two bytes are the languages of xKDErrorInit and
// xKDErrorLanguage. Every composition stays within messageBuffer, and each function's result is
// messageBuffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_system.h"
#include "host/handler.h"
#include "host/handlers.h"
#include "messages/catalogue.h"
#include "messages/report.h"

namespace {

std::vector<std::string> splitAtZeros(const uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back().push_back(static_cast<char>(data[i]));
        }
    }
    parts.resize(std::max<std::size_t>(parts.size(), 6));
    return parts;
}

void reportEachKind(const std::vector<std::string>& parts) {
    fuzzCheck(callEntry(xKDError, {parts[1]}) == messageBuffer, "xKDError's result");
    fuzzCheck(callEntry(xKDMessage, {parts[2]}) == messageBuffer, "xKDMessage's result");
    fuzzCheck(callEntry(xKDQuestion, {parts[3]}) == messageBuffer, "xKDQuestion's result");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    const std::string languages(reinterpret_cast<const char*>(data), 2);
    const std::vector<std::string> parts = splitAtZeros(data + 2, size - 2);

    (void)callEntry(xKDErrorInit, {parts[0], languages.substr(0, 1)});
    fuzzCheck(currentLanguage() == languages[0], "the catalogue's language is not current");
    for (int i = 0; i < catalogueEntryCount(); ++i) {
        const CatalogueEntry* entry = catalogueEntry(i);
        fuzzCheck(entry->kind >= 0 && entry->kind <= kindFile, "an entry kind outside the words");
        fuzzCheck(std::strlen(entry->text) <= parts[0].size(),
                  "an entry text beyond the catalogue");
    }
    reportEachKind(parts);
    reportError(decimalValue(parts[1].c_str()), parts[4].c_str(), parts[5].c_str());
    fuzzCheck(strnlen(messageBuffer, messageBufferSize) < messageBufferSize,
              "messageBuffer is not terminated");

    (void)callEntry(xKDErrorLanguage, {languages.substr(1, 1)}, HostFlagsAfter::unchanged);
    reportEachKind(parts);
    composeMessage(decimalValue(parts[2].c_str()), parts[4].c_str(), parts[5].c_str());
    composeQuestion(decimalValue(parts[3].c_str()), parts[5].c_str(), parts[4].c_str());
    fuzzCheck(strnlen(messageBuffer, messageBufferSize) < messageBufferSize,
              "messageBuffer is not terminated");

    // Shut-down without a start-up releases the catalogue and finds nothing else to release.
    (void)callEntry(xKDExit, {});
    fuzzCheck(catalogueEntryCount() == 0, "a catalogue left after xKDExit");
    return 0;
}
