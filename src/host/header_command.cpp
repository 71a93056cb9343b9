// xKDChargerEntete: reads only the header of a document and spreads it over six host variables
// (info, width, height, sheets, date, time), so that a script can show a document before loading
// it. The variables are set only on success: that is how a script tells success from a failure
// that nothing reported (a missing document).
#include <cstring>
#include <string>

#include "document/header.h"
#include "files/directories.h"
#include "host/bridge.h"
#include "host/handler.h"
#include "host/handlers.h"
#include "messages/format.h"
#include "pictures/display.h"

namespace {

constexpr char lineEnd = '\n';
constexpr char dateSeparator = '/';

// The characters of a header text from position first (counted from 1) for count characters;
// a text that ends earlier gives fewer or none, so a missing number converts to 0.
std::string part(const char* field, std::size_t fieldSize, std::size_t first,
                 std::size_t count = std::string::npos) {
    const std::string text(field, strnlen(field, fieldSize));
    if (first - 1 >= text.size()) return "";
    return text.substr(first - 1, count);
}

// The header holds the day first; the host is given month/day/year.
std::string formatDate(const char (&date)[dateFieldSize]) {
    const int day = decimalValue(part(date, sizeof date, 1, 2).c_str());
    const int month = decimalValue(part(date, sizeof date, 4, 2).c_str());
    const int year = decimalValue(part(date, sizeof date, 7).c_str());
    return formatText("%02d%c%02d%c%d", {numberArg(month), numberArg(dateSeparator), numberArg(day),
                                         numberArg(dateSeparator), numberArg(year)});
}

// The header holds hours 0 to 23; the host is given a 12-hour clock with AM or PM.
std::string formatTime(const char (&time)[timeFieldSize]) {
    const int hours = decimalValue(part(time, sizeof time, 1, 2).c_str());
    const int minutes = decimalValue(part(time, sizeof time, 4).c_str());
    const char* suffix = hours >= 12 ? "PM" : "AM";
    int shown = hours % 12;
    if (shown == 0) shown = 12;
    return formatText("%2d:%02d %s", {numberArg(shown), numberArg(minutes), textArg(suffix)});
}

// The size and resolution text of a display mode. A mode the header may hold but no display has
// (version 13 stores it as read) has no size: an empty text and 0 by 0.
struct ModeTexts {
    std::string resolution;
    int width = 0;
    int height = 0;
};

ModeTexts modeTexts(int mode) {
    if (mode < 0 || mode >= displayModeCount) return {};
    const DisplaySize size = displayModes[mode];
    return {formatText("%d*%d", {numberArg(size.width), numberArg(size.height)}), size.width,
            size.height};
}

std::string decimal(int value) {
    return formatText("%d", {numberArg(value)});
}

}  // namespace

void XKD_CDECL xKDChargerEntete(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(
        args, argCount, result, flag1, flag2, HostFlags::clear,
        [](const HandlerArgs& a) -> const char* {
            std::string path;
            normalizeSeparators(a.text(0), path);
            clearMessage();
            DocumentHeader header;
            if (readDocumentInfo(path.c_str(), header) != 0) return messageBuffer;

            const ModeTexts mode = modeTexts(header.displayMode);
            const std::string info = formatText(
                "%s%c%s%c%s%c%d%c%d%c%d%c",
                {textArg(header.fileName.c_str()), numberArg(lineEnd), textArg(header.title),
                 numberArg(lineEnd), textArg(mode.resolution.c_str()), numberArg(lineEnd),
                 numberArg(header.pictureCount), numberArg(lineEnd), numberArg(header.sheetCount),
                 numberArg(lineEnd), numberArg(header.soundCount), numberArg(lineEnd)});
            setHostVariable(a.text(1), info.c_str());
            setHostVariable(a.text(2), decimal(mode.width).c_str());
            setHostVariable(a.text(3), decimal(mode.height).c_str());
            setHostVariable(a.text(4), decimal(header.sheetCount).c_str());
            setHostVariable(a.text(5), formatDate(header.date).c_str());
            setHostVariable(a.text(6), formatTime(header.time).c_str());
            return emptyResult;
        });
}
