#include "messages/message_buffer.h"

#include <cstring>

#include "messages/format.h"

char messageBuffer[messageBufferSize] = "";

namespace {
using Composition = char[messageBufferSize];
}

void clearMessage() {
    messageBuffer[0] = '\0';
}

void setMessage(const char* title, const char* text) {
    // The formatter writes straight into its target, so a text or title that lies in
    // messageBuffer itself is copied out first.
    Composition textCopy, titleCopy;
    const auto inBuffer = [](const char* s) {
        return s >= messageBuffer && s < messageBuffer + messageBufferSize;
    };
    if (text != nullptr && inBuffer(text)) text = std::strcpy(textCopy, text);
    if (title != nullptr && inBuffer(title)) title = std::strcpy(titleCopy, title);
    const bool titled = title != nullptr && title[0] != '\0';
    formatInto(messageBuffer, sizeof messageBuffer, titled ? "%s titled %s" : "%s",
               {textArg(text), textArg(title)});
}
