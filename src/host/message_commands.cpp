/*
 * Connects scripts to the message catalogue: one entry loads it, one switches its language, and
 * three turn a code into text. The catalogue and its current language persist between calls, so
 * each code is worded by the latest load or switch.
 */
#include "host/handler.h"
#include "host/handlers.h"
#include "messages/catalogue.h"

void XKD_CDECL xKDErrorInit(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   // A missing letter gives language 0, which no catalogue line can carry, so
                   // lookups find nothing until a language is selected.
                   if (loadCatalogue(a.text(0), a.letter(1)) != 0) return messageBuffer;
                   return emptyResult;
               });
}

// The one entry that leaves the host's flags as they were.
void XKD_CDECL xKDErrorLanguage(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::leave,
               [](const HandlerArgs& a) -> const char* {
                   // Loading stored the lines of every language, so switching needs no second
                   // parse.
                   selectLanguage(a.letter(0));
                   return emptyResult;
               });
}

void XKD_CDECL xKDError(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   // The report is the requested result here, not a sign that this entry failed.
                   reportError(a.number(0));
                   return messageBuffer;
               });
}

void XKD_CDECL xKDMessage(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   composeMessage(a.number(0));
                   return messageBuffer;
               });
}

void XKD_CDECL xKDQuestion(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   composeQuestion(a.number(0));
                   return messageBuffer;
               });
}
