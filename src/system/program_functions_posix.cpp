/*
 * Searches the process's global symbol scope, executable first, with dlsym.
 */
#include "system/program_functions.h"

#include <dlfcn.h>

void* programFunction(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}
