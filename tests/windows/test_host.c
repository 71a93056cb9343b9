/* A 32-bit Windows host for xkd.dll, written the way the authoring host sees the plug-in: it
 * declares the interface itself (no header of the plug-in), loads the DLL with LoadLibrary, takes
 * getXtable with GetProcAddress and drives a script through the twelve entries of the command
 * table, checking every result, both flags and each variable set through its callback 20.
 *
 * Usage: test_host DLL CATALOGUE DOCUMENT WORKDIR
 *   DOCUMENT is the example document made from examples/bounce.json; WORKDIR is made by xKDInit.
 * Prints one line per failed check and a summary line, "test_host: N checks passed" or
 * "test_host: N of M checks FAILED"; exits 0 only when every check passed. */
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The interface as the host knows it: every word 32 bits, every function __cdecl. */
typedef char*(__cdecl* HostCallback)(const char* a1, const char* a2, const char* a3,
                                     int32_t* status);
/* Receives back whatever callback 20 returned. A null return has to be handed back too, because
   hostRelease counts it like any other. */
typedef void(__cdecl* HostRelease)(void* block);
/* The plug-in stores its answer through `result` and its two flags through the last pointers.
   `args` holds argCount strings with a null pointer after them. */
typedef void(__cdecl* Handler)(char** args, int32_t argCount, char** result, int32_t* flag1,
                               int32_t* flag2);
typedef void(__cdecl* AbortRoutine)(void);
typedef struct {
    const char* name;
    const char* type;
    int32_t reserved;
    Handler handler;
    AbortRoutine abort;
} XtableEntry;
/* Callback 20 gets a pointer to one of these in the place of its third string argument, so
   setVariable casts that argument back before reading it. */
typedef struct {
    const char* data;
    int32_t length;
} HostValue;
/* The first two parameters go in and the last three are filled by the plug-in: its name, its
   command table and a release routine. */
typedef void(__cdecl* GetXtable)(HostCallback* callbacks, HostRelease hostRelease,
                                 const char** name, XtableEntry** table,
                                 void(__cdecl** release)(void*));

/* Stops the build when the layout is not the 32-bit one, since an array cannot have the size -1.
   Five 4-byte words make 20; with 8-byte pointers the struct would take 40 bytes and the DLL's
   table would be read at the wrong offsets. */
typedef char check_entry_size[sizeof(XtableEntry) == 20 ? 1 : -1];
/* The same guard for the value: a 4-byte pointer and a 4-byte length make 8, where a 64-bit build
   would give 16 with padding. */
typedef char check_value_size[sizeof(HostValue) == 8 ? 1 : -1];

static int checks, failures;

/* Counts the check and prints only when it fails. It never ends the run, so code that goes on to
   use a checked pointer needs a test of its own, as setVariable and checkTable have. */
static void check(int ok, const char* format, ...) {
    ++checks;
    if (ok) return;
    ++failures;
    va_list list;
    va_start(list, format);
    printf("FAILED: ");
    vprintf(format, list);
    printf("\n");
    va_end(list);
}

/* The variables the plug-in sets during one call, in order, and the strings the callback handed
 * out, which must each come back through the release routine exactly once. */
#define MAX_SET 16
/* Only the first setCount entries belong to the latest call. callWithFlags resets the count and
   not the texts, so older names may remain beyond it. */
static struct {
    char name[64];
    char value[512];
} set[MAX_SET];
/* pendingReturns goes up when setVariable returns and down when hostRelease runs, so it must be 0
   between calls; callbackCalls and releases add up over the whole run and are compared at the end. */
static int setCount, callbackCalls, releases, pendingReturns;
/* The texts that setVariable allocated and hostRelease has not yet freed, packed at the front in
   no fixed order. */
static char* outstanding[64];
static int outstandingCount;

/* Plays the host's side of callback 20: records the name and value for expectSet, then returns
   either an allocated text or null, both of which the plug-in must pass to hostRelease. */
static char* __cdecl setVariable(const char* name, const char* empty, const char* value,
                                 int32_t* status) {
    const HostValue* v = (const HostValue*)value;
    ++callbackCalls;
    check(name != NULL && empty != NULL && empty[0] == '\0' && v != NULL && status != NULL,
          "callback 20 takes a name, \"\", a HostValue and a status word");
    if (name == NULL || v == NULL || v->data == NULL) return NULL;
    check(v->length >= 0 && (size_t)v->length == strlen(v->data),
          "the HostValue of %s holds its text's length (%ld)", name, (long)v->length);
    *status = 0;
    /* Sets beyond the sixteenth are not recorded or counted, so setCount stops at MAX_SET. The
       largest call here expects six. */
    if (setCount < MAX_SET) {
        snprintf(set[setCount].name, sizeof set[setCount].name, "%s", name);
        /* Copies by the length given, within the 512 bytes of the slot. A movie path fits uncut,
           as the test builds its expected one in MAX_PATH + 16, or 276, bytes. */
        snprintf(set[setCount].value, sizeof set[setCount].value, "%.*s", (int)v->length, v->data);
        ++setCount;
    }
    /* Every other call returns a text of the host's, the rest return nothing. */
    if (callbackCalls % 2 == 0 || outstandingCount == 64) {
        /* A null return is counted as well: with six variables set in one call, three returns are
           texts and three are null, and six releases are due. */
        ++pendingReturns;
        return NULL;
    }
    char* text = malloc(8);
    strcpy(text, "ok");
    outstanding[outstandingCount++] = text;
    ++pendingReturns;
    return text;
}

/* Checks ownership: a block is freed only if it is still in `outstanding`. Releasing the same text
   twice finds no match the second time and ends in the failed check, without a double free. */
static void __cdecl hostRelease(void* block) {
    ++releases;
    /* Counted before the null test below, so that null returns balance the increments made in
       setVariable. */
    --pendingReturns;
    if (block == NULL) return;
    for (int i = 0; i < outstandingCount; ++i) {
        if (outstanding[i] == block) {
            free(block);
            /* Fills the gap with the last entry: releasing the first of three leaves the third in
               its place and a count of 2. */
            outstanding[i] = outstanding[--outstandingCount];
            return;
        }
    }
    check(0, "the release routine received a block that the host never handed out");
}

/* Fills the 31 slots other than 20, so that a call through a wrong index is reported as a failed
   check instead of jumping to a null address. */
static char* __cdecl unusedCallback(const char* a1, const char* a2, const char* a3,
                                    int32_t* status) {
    (void)a1, (void)a2, (void)a3, (void)status;
    check(0, "only callback 20 is called");
    return NULL;
}

/* Static, so that the array outlives checkTable: the plug-in calls back through slot 20 during
   later handler calls. */
static HostCallback callbacks[32];
static XtableEntry* table;

/* Finds a handler by name, stopping at a null or empty name. It needs the `table` that checkTable
   obtains, and relies on the empty entry that ends it. */
static const XtableEntry* entry(const char* name) {
    for (XtableEntry* e = table; e->name != NULL && e->name[0] != '\0'; ++e) {
        if (strcmp(e->name, name) == 0) return e;
    }
    check(0, "the table has no entry %s", name);
    return NULL;
}

/* One call as the host makes it: flags preset (to -1 unless given), the result pointer null,
 * the arguments with their count. The stack pointer must be where it was: a handler that
 * removes its own arguments (__stdcall) would move it. */
static const char* result;
static int32_t flag1, flag2;

/* Makes one call and checks what holds for each entry: the stack, a stored result, the releases
   and the flags. The outcome is left in `result`, `flag1`, `flag2` and `set` for the expect
   functions, which must run before the next call replaces it. */
static int callWithFlags(const char* name, int32_t preset, int argCount, ...) {
    const XtableEntry* e = entry(name);
    if (e == NULL) return 0;
    /* Room for seven arguments and the closing null. A call with more would write past the end;
       the header call uses all seven. */
    char* args[8];
    va_list list;
    va_start(list, argCount);
    for (int i = 0; i < argCount; ++i) args[i] = va_arg(list, char*);
    va_end(list);
    args[argCount] = NULL;
    setCount = 0;
    flag1 = flag2 = preset;
    /* Starts as null so that a handler that stores nothing is noticed. */
    char* out = NULL;
    uintptr_t before, after;
    __asm__ volatile("movl %%esp, %0" : "=r"(before));
    e->handler(args, argCount, &out, &flag1, &flag2);
    __asm__ volatile("movl %%esp, %0" : "=r"(after));
    check(before == after, "%s uses the C calling convention (the stack moved by %d bytes)", name,
          (int)(after - before));
    check(out != NULL, "%s stores a result", name);
    result = out != NULL ? out : "(null)";
    check(pendingReturns == 0, "%s hands every text of callback 20 back to the release routine",
          name);
    /* The one entry that must not touch the flags. It is called with presets 7, 3 and -1, none of
       them 0, so a handler that cleared the flags would be caught. */
    if (strcmp(name, "xKDErrorLanguage") == 0) {
        check(flag1 == preset && flag2 == preset, "%s leaves both flags as the host set them",
              name);
    } else {
        check(flag1 == 0 && flag2 == 0, "%s sets both flags to 0 (%ld, %ld)", name, (long)flag1,
              (long)flag2);
    }
    return 1;
}

/* The first argument after the name is the argument count, then come the strings. The preset -1
   differs from the 0 expected afterwards, so a flag left alone shows up as a failure. */
#define call(name, ...) callWithFlags(name, -1, __VA_ARGS__)

static void expectResult(const char* name, const char* expected) {
    check(strcmp(result, expected) == 0, "%s gives \"%s\", not \"%s\"", name, expected, result);
}

static void expectPrefix(const char* name, const char* prefix) {
    check(strncmp(result, prefix, strlen(prefix)) == 0,
          "%s gives a text that starts \"%s\": \"%s\"", name, prefix, result);
}

/* Compares the variables in the order they were set. A null in `values` accepts any text, and the
   loop stops at the shorter of the two counts so that leftovers of an earlier call are not
   compared. */
static void expectSet(const char* name, int count, const char* const* names,
                      const char* const* values) {
    check(setCount == count, "%s sets %d variables, not %d", name, count, setCount);
    for (int i = 0; i < count && i < setCount; ++i) {
        check(strcmp(set[i].name, names[i]) == 0 &&
                  (values[i] == NULL || strcmp(set[i].value, values[i]) == 0),
              "%s sets %s to \"%s\", not %s to \"%s\"", name, names[i],
              values[i] ? values[i] : "...", set[i].name, set[i].value);
    }
}

/* The host writes paths with '/'. */
static char* hostPath(const char* path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path, sizeof full, full, NULL);
    /* GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small; in
       both cases the path is used as it was given. */
    if (n == 0 || n >= sizeof full) snprintf(full, sizeof full, "%s", path);
    char* copy = malloc(strlen(full) + 1);
    strcpy(copy, full);
    for (char* c = copy; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
    return copy;
}

/* Gives the whole file as a null-terminated string that the caller owns, or null if it cannot be
   opened. Binary mode keeps the bytes as they are, without line-end translation. */
static char* readFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* text = malloc(size + 1);
    size_t got = fread(text, 1, size, f);
    fclose(f);
    /* Ends the text at what was really read, so a short read still gives a valid string. */
    text[got] = '\0';
    return text;
}

/* Fetches the table and checks its shape. It has to run before any call, since it sets both
   `callbacks` and `table`. */
static void checkTable(GetXtable getXtable) {
    static const char* const names[12] = {
        "xKDErrorInit",      "xKDInit",        "xKDExit",     "xKDErrorLanguage",
        "xKDError",          "xKDMessage",     "xKDQuestion", "xKDChargerEntete",
        "xKDChargerFichier", "xKDVoirFeuille", "xKDVitesse",  "xKDLoadPrefs"};
    /* One letter for each name above: entries 5 to 7, which are xKDError, xKDMessage and
       xKDQuestion, have F and the others C. */
    static const char types[] = "CCCCFFFCCCCC";
    for (int i = 0; i < 32; ++i) callbacks[i] = unusedCallback;
    callbacks[20] = setVariable;
    const char* name = NULL;
    void(__cdecl * release)(void*) = NULL;
    uintptr_t before, after;
    __asm__ volatile("movl %%esp, %0" : "=r"(before));
    getXtable(callbacks, hostRelease, &name, &table, &release);
    __asm__ volatile("movl %%esp, %0" : "=r"(after));
    check(before == after, "getXtable uses the C calling convention");
    check(name != NULL && strcmp(name, "Template Xternals") == 0,
          "the plug-in is named "
          "\"Template Xternals\"");
    check(release != NULL, "getXtable hands out a release routine");
    check(table != NULL, "getXtable hands out a table");
    /* The one check that ends the program, as everything after it reads the table. */
    if (table == NULL) exit(1);
    for (int i = 0; i < 12; ++i) {
        const XtableEntry* e = &table[i];
        check(e->name != NULL && strcmp(e->name, names[i]) == 0, "entry %d is %s", i + 1, names[i]);
        check(e->type != NULL && e->type[0] == types[i] && e->type[1] == '\0',
              "entry %d has the type %c", i + 1, types[i]);
        check(e->reserved == 0 && e->handler != NULL && e->abort != NULL,
              "entry %d has 0, a handler and an abort routine", i + 1);
    }
    const XtableEntry* end = &table[12];
    check(end->name != NULL && end->name[0] == '\0' && end->type != NULL && end->type[0] == '\0' &&
              end->reserved == 0 && end->handler == NULL && end->abort == NULL,
          "a thirteenth, empty entry ends the table");
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: test_host DLL CATALOGUE DOCUMENT WORKDIR\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("test_host: %s cannot be loaded (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    /* The step through void (*)(void) avoids the compiler's warning about a cast between unlike
       function types. */
    GetXtable getXtable = (GetXtable)(void (*)(void))GetProcAddress(dll, "getXtable");
    if (getXtable == NULL) {
        printf("test_host: %s has no getXtable\n", argv[1]);
        return 1;
    }
    /* xKDErrorInit is given the catalogue's text, not its path, so the host reads the file itself. */
    char* catalogue = readFile(argv[2]);
    if (catalogue == NULL) {
        printf("test_host: %s cannot be read\n", argv[2]);
        return 1;
    }
    char* document = hostPath(argv[3]);
    char* work = hostPath(argv[4]);
    char missing[MAX_PATH + 16];
    snprintf(missing, sizeof missing, "%s/NOSUCH.KD", work);
    char prefs[MAX_PATH + 16];
    snprintf(prefs, sizeof prefs, "%s/prefs.txt", work);

    checkTable(getXtable);

    /* Before start-up: the catalogue, the language, the three reports. */
    call("xKDErrorInit", 2, catalogue, "E");
    expectResult("xKDErrorInit", "");
    callWithFlags("xKDErrorLanguage", 7, 1, "E");
    expectResult("xKDErrorLanguage", "");
    call("xKDError", 1, "120");
    /* Keeps the pointer, not a copy: the checks below compare addresses to show that the three
       reports share one buffer. Each report therefore has to be compared before the next one is
       asked for. */
    const char* buffer = result;
    expectPrefix("xKDError", "answer error This document has a version that xkd does not know.");
    check(strstr(result, "Error 120") != NULL, "the error's title names its code: %s", result);
    call("xKDMessage", 1, "1");
    expectResult("xKDMessage",
                 "answer information Welcome to xkd: documents of the animation format become "
                 "movies. titled xkd");
    check(result == buffer, "xKDError and xKDMessage give the same buffer");
    call("xKDQuestion", 1, "1");
    expectResult("xKDQuestion", "ask question Shall the sheet be written as a movie? titled xkd");
    check(result == buffer, "xKDQuestion gives the same buffer");

    /* A work folder that can be neither read nor made (its parent is a file): error 114. */
    {
        char unmakeable[MAX_PATH + 16];
        snprintf(unmakeable, sizeof unmakeable, "%s/work", document);
        call("xKDInit", 1, unmakeable);
        expectPrefix("xKDInit under a file", "answer error The work folder ");
        check(strstr(result, "Error 114") != NULL, "the report of xKDInit is error 114: %s",
              result);
    }
    call("xKDInit", 1, work);
    expectResult("xKDInit", "");
    DWORD attributes = GetFileAttributesA(argv[4]);
    check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY),
          "xKDInit makes the work folder %s", argv[4]);

    /* The header, in six variables, and nothing for a missing document. */
    {
        static const char* const names[6] = {"info", "width", "height", "sheets", "date", "time"};
        /* Compared exactly, so the line ends within the first value and the leading space of the
           last one count. */
        static const char* const values[6] = {
            "BOUNCE.KD\nBounce\n320*240\n7\n1\n1\n", "320", "240", "1", "12/22/2026", " 5:30 PM"};
        call("xKDChargerEntete", 7, document, "info", "width", "height", "sheets", "date", "time");
        expectResult("xKDChargerEntete", "");
        expectSet("xKDChargerEntete", 6, names, values);
        call("xKDChargerEntete", 7, missing, "info", "width", "height", "sheets", "date", "time");
        check(setCount == 0, "xKDChargerEntete of a missing document sets nothing");
        /* Fewer arguments than the entry reads: the names it lacks read as "". */
        static const char* const empty[6] = {"", "", "", "", "", ""};
        /* Here args[1] is null and the places after it are not set, so the handler has to go by
           the count. The empty names are still recorded, because setVariable turns away only null
           ones. */
        call("xKDChargerEntete", 1, document);
        expectSet("xKDChargerEntete with the path alone", 6, empty, values);
    }

    /* Preferences: the defaults for a missing file, then the file's two words. */
    {
        static const char* const names[2] = {"rate", "other"};
        static const char* const defaults[2] = {"25", "true"};
        static const char* const words[2] = {"30", "false"};
        call("xKDLoadPrefs", 3, missing, "rate", "other");
        expectResult("xKDLoadPrefs", "");
        expectSet("xKDLoadPrefs of a missing file", 2, names, defaults);
        /* The same file as `prefs`, in the native form for fopen. The folder exists only once
           xKDInit has made it, so this block must come after that call. */
        char prefsFile[MAX_PATH + 16];
        snprintf(prefsFile, sizeof prefsFile, "%s\\prefs.txt", argv[4]);
        FILE* f = fopen(prefsFile, "w");
        check(f != NULL, "the host writes %s", prefsFile);
        if (f != NULL) {
            /* Text mode writes each line end as CR LF on Windows, so the exact match with "30" and
               "false" also shows that the carriage return is dropped. */
            fputs("30\nfalse\n", f);
            fclose(f);
        }
        call("xKDLoadPrefs", 3, prefs, "rate", "other");
        expectSet("xKDLoadPrefs", 2, names, words);
    }
    call("xKDVitesse", 1, "12");
    expectResult("xKDVitesse", "");

    /* A missing document empties slot 0: no movie comes of it. */
    call("xKDChargerFichier", 1, missing);
    expectPrefix("xKDChargerFichier of a missing document", "answer error The document ");
    call("xKDVoirFeuille", 2, "0", "movie");
    check(setCount == 0, "xKDVoirFeuille without a document sets nothing");

    call("xKDChargerFichier", 1, document);
    expectResult("xKDChargerFichier", "");
    call("xKDVoirFeuille", 2, "0", "movie");
    expectResult("xKDVoirFeuille", "");
    {
        static const char* const names[1] = {"movie"};
        /* The path depends on WORKDIR and cannot stand in a static table, so only the name is
           compared here and the value below. */
        static const char* const any[1] = {NULL};
        expectSet("xKDVoirFeuille", 1, names, any);
    }
    if (setCount == 1) {
        const char* movie = set[0].value;
        char expected[MAX_PATH + 16];
        snprintf(expected, sizeof expected, "%s/mirl0.mov", work);
        check(strcmp(movie, expected) == 0 && strchr(movie, '\\') == NULL,
              "the movie's path reaches the host with '/': %s", movie);
        char native[MAX_PATH + 16];
        snprintf(native, sizeof native, "%s", movie);
        for (char* c = native; *c; ++c) {
            if (*c == '/') *c = '\\';
        }
        FILE* f = fopen(native, "rb");
        unsigned char head[8] = {0};
        size_t got = f != NULL ? fread(head, 1, sizeof head, f) : 0;
        if (f != NULL) fclose(f);
        /* A QuickTime file starts with an atom: four bytes of size, then its four-letter type,
           hence the offset of 4. */
        check(got == 8 && memcmp(head + 4, "ftyp", 4) == 0, "%s is a QuickTime movie", native);
    }

    /* A report in French after a change of language, then back. */
    callWithFlags("xKDErrorLanguage", 3, 1, "F");
    call("xKDError", 1, "103");
    expectPrefix("xKDError in French", "answer error Le document ");
    callWithFlags("xKDErrorLanguage", -1, 1, "E");

    /* Nothing is compared here; the abort routines must simply return and leave xKDExit working. */
    for (int i = 0; i < 12; ++i) table[i].abort();

    call("xKDExit", 0);
    expectResult("xKDExit", "");
    call("xKDExit", 0);
    expectResult("xKDExit (twice)", "");

    check(outstandingCount == 0, "every text of the host's came back (%d did not)",
          outstandingCount);
    /* Null returns are included on both sides, so this catches a release that was skipped because
       there was no text. */
    check(releases == callbackCalls, "the release routine ran once per callback (%d, %d)", releases,
          callbackCalls);
    /* Comes last: the handlers in `table` are code of the DLL and cannot be called once it is
       unloaded. */
    FreeLibrary(dll);

    if (failures == 0) {
        printf("test_host: %d checks passed\n", checks);
        return 0;
    }
    printf("test_host: %d of %d checks FAILED\n", failures, checks);
    return 1;
}
