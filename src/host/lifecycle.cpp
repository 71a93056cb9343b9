#include "host/handler.h"
#include "host/handlers.h"
#include "messages/catalogue.h"

// Start-up, shut-down and the frame-rate settings. Until they are built the entries take their
// arguments and succeed; shut-down already releases the catalogue.

void xKDInit(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* { return emptyResult; });
}

void xKDExit(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   freeCatalogue();
                   return emptyResult;
               });
}

void xKDVitesse(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* { return emptyResult; });
}

void xKDLoadPrefs(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   clearMessage();
                   return emptyResult;
               });
}
