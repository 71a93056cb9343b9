#pragma once
// Error, message and question reports: the one way anything reaches the user. Each composition
// replaces the whole of messageBuffer, which failing commands and the three message functions
// hand back to the host as their result.
#include "messages/message_buffer.h"

// Composes an error report from the catalogue of the current language; always shown.
void reportError(int code, const char* text1 = nullptr, const char* text2 = nullptr);
// reportError while file-error reports are on; nothing while they are off.
void reportFileError(int code, const char* text = nullptr);
void setFileErrorReports(int on);
int fileErrorReportsOn();
// The answer command of an M entry and the ask command of an A entry.
void composeMessage(int code, const char* text1 = nullptr, const char* text2 = nullptr);
void composeQuestion(int code, const char* text1 = nullptr, const char* text2 = nullptr);
