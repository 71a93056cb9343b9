#include <algorithm>
#include <string>

#include "document/load.h"
#include "document/load_account_record.h"
#include "document/load_failure.h"
#include "document/slots.h"
#include "files/directories.h"
#include "host/bridge.h"
#include "host/handler.h"
#include "host/handlers.h"
#include "movie/encoding_threads.h"
#include "movie/export_progress.h"
#include "movie/sheet_movie.h"

// Loading a document into slot 0 and writing one of its sheets as a movie. Both fail with the
// report in messageBuffer; a written movie's path goes into the script's variable.

void XKD_CDECL xKDChargerFichier(char* args[], int argCount, char** result, int* flag1,
                                 int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   std::string path;
                   normalizeSeparators(a.text(0), path);
                   clearMessage();
                   // The document loaded before goes first, whatever happens next.
                   unloadDocument(0);
                   int slot = -1;
                   const LoadStatus status = loadDocument(path.c_str(), slot);
                   // The xkd tool hears what this load left out; any other host nothing.
                   if (status == LoadStatus::loaded) {
                       DocumentLoadAccount account = accountOfLoad(slot);
                       account.encoderThreads = fittingEncoderThreads();
                       sendLoadAccount(account);
                   }
                   if (status == LoadStatus::loaded && slot == 0) return emptyResult;
                   // The empty result would read as success, so every failure is worded.
                   reportLoadFailure(status, path);
                   return messageBuffer;
               });
}

void XKD_CDECL xKDVoirFeuille(char* args[], int argCount, char** result, int* flag1, int* flag2) {
    runHandler(args, argCount, result, flag1, flag2, HostFlags::clear,
               [](const HandlerArgs& a) -> const char* {
                   const int n = a.number(0);
                   clearMessage();
                   std::string path;
                   const ExportProgress progress;
                   // The movie writer reports nothing: a script tells failure by the variable,
                   // which is set only for a written movie.
                   if (writeSheetMovie(n, path) != 0) return messageBuffer;
                   std::replace(path.begin(), path.end(), '\\', '/');
                   setHostVariable(a.text(1), path.c_str());
                   return emptyResult;
               });
}
