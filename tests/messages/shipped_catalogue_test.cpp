// The catalogue that ships with xkd must word every error the system raises, in each of its
// languages, and must be read to its last line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "messages/catalogue.h"

namespace {

std::string readSource(const std::string& path) {
    std::ifstream in(std::string(XKD_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RaisedCode {
    int code;
    bool hasText;  // the report hands a text to the catalogue's %s
};

// The error numbers as src/messages/error_codes.h names them; "text:" in a line's comment marks
// a code whose report carries a text.
std::vector<RaisedCode> raisedCodes() {
    std::vector<RaisedCode> codes;
    std::istringstream lines(readSource("src/messages/error_codes.h"));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find(" = ");
        const std::size_t end = line.find(';');
        if (line.rfind("constexpr int ", 0) != 0 || equals == std::string::npos ||
            end == std::string::npos) {
            continue;
        }
        codes.push_back({std::stoi(line.substr(equals + 3, end - equals - 3)),
                         line.find("text:", end) != std::string::npos});
    }
    return codes;
}

class ShippedCatalogue : public ::testing::TestWithParam<char> {
  protected:
    void SetUp() override {
        text = readSource("share/xkd/catalogue.txt");
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(loadCatalogue(text.c_str(), GetParam()), 0);
    }
    void TearDown() override { freeCatalogue(); }
    std::string text;
};

TEST_P(ShippedCatalogue, IsReadToItsLastLine) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(catalogueEntryCount(), lines);
}

TEST_P(ShippedCatalogue, SetsAllFiveSlots) {
    for (int code = -1; code >= -5; --code) {
        SCOPED_TRACE(code);
        EXPECT_NE(lookupEntry('T', code), nullptr);
    }
    for (const char* slot : {errorTitle(), messageTitle(), errorTemplate(), fallbackErrorTemplate(),
                             fallbackMessageTemplate()}) {
        EXPECT_STRNE(slot, "");
    }
}

TEST_P(ShippedCatalogue, WordsEveryRaisedErrorAndShowsItsText) {
    const std::vector<RaisedCode> codes = raisedCodes();
    ASSERT_GE(codes.size(), 20u);
    for (const RaisedCode& c : codes) {
        SCOPED_TRACE(c.code);
        const CatalogueEntry* entry = lookupEntry('E', c.code);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry->text).find("%s") != std::string::npos, c.hasText);
    }
}

TEST_P(ShippedCatalogue, HoldsTheExampleMessagesAndQuestion) {
    for (int code : {1, 2, 3}) EXPECT_NE(lookupEntry('M', code), nullptr) << code;
    EXPECT_NE(lookupEntry('A', 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedCatalogue, ::testing::Values('E', 'F'),
                         [](const auto& info) { return std::string(1, info.param); });

}  // namespace
