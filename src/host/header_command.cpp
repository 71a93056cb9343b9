#include "host/handler.h"
#include "host/handlers.h"

// The header command: until it is built it empties messageBuffer and succeeds.
void xKDChargerEntete(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   clearMessage();
                   return emptyResult;
               });
}
