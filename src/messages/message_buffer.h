#pragma once
// The message buffer: the one text that failing commands and the message functions hand back to
// the host. Each composition replaces the whole of it.

constexpr int messageBufferSize = 256;
extern char messageBuffer[messageBufferSize];

void clearMessage();
// messageBuffer = text, then " titled " and the title when the title is not empty.
void setMessage(const char* title, const char* text);
