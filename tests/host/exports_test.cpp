// libxkd.so is handed to hosts that look symbols up by name: getXtable must be the only symbol it
// defines for them, so nothing of the system's own can clash with the host's.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> definedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> symbols;
    if (pipe == nullptr) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) symbols.push_back(name);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return symbols;
}

TEST(PluginExports, GetXtableIsTheOnlySymbolOfItsOwn) {
    const std::vector<std::string> symbols = definedDynamicSymbols(XKD_PLUGIN_PATH);
    EXPECT_EQ(symbols, std::vector<std::string>{"getXtable"});
}

}  // namespace
