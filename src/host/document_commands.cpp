#include "host/handler.h"
#include "host/handlers.h"

// Loading a document and writing a sheet as a movie: until they are built the entries empty
// messageBuffer and succeed.

void xKDChargerFichier(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   clearMessage();
                   return emptyResult;
               });
}

void xKDVoirFeuille(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs&) -> const char* {
                   clearMessage();
                   return emptyResult;
               });
}
