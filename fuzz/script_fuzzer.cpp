// The script language of `xkd run`: any input is split into its calls or refused with a line
// number, and every argument of a script that was read comes back unchanged when it is written
// in the script's own quoting and read again.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_system.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptLine> lines;
    std::string error;
    if (!parseScript(script, lines, error)) {
        fuzzCheck(error.rfind("line ", 0) == 0, "a refused script names its line");
        return 0;
    }
    for (const ScriptLine& line : lines) {
        fuzzCheck(!line.entry.empty(), "a call has an entry name");
        for (const ScriptWord& word : line.args) {
            if (word.kind == ScriptWord::Kind::file) continue;
            std::vector<ScriptWord> again;
            std::string failed;
            fuzzCheck(splitScriptLine("entry " + quoteScriptText(word.text), again, failed),
                      "a quoted argument reads back");
            fuzzCheck(again.size() == 2 && again[1].text == word.text,
                      "a quoted argument reads back as itself");
        }
    }
    return 0;
}
