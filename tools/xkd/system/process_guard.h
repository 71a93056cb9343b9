#pragma once
// What ties the processes of one xkd run together. The exports of a batch end when the batch
// ends, however it ends (killed outright included), so that no export goes on writing a movie
// nobody waits for; and an export interrupted or terminated removes its private folder before it
// ends as the signal would end it.
#include <string>

// In the batch, before its first export starts: makes every process it starts from now end with
// it (Windows: a job object that is closed with the batch; elsewhere nothing is needed here).
void tieChildrenToThisProcess();
// In an export started by a batch whose process id is `parent`: ends this process when the
// batch ends (Linux: the parent-death signal), at once when the batch is gone already.
void endWithParent(long parent);
// The id of this process, for endWithParent in its children.
long currentProcessId();

// Interrupted, terminated or hung up, the process removes the hidden files its unfinished
// outputs have at that moment (removeHiddenReplacements in system/file_replacement.h) and ends by
// the signal. The tool arms this before any command runs, so that whatever a command writes
// leaves nothing behind it but the earlier file or the whole new one.
void removeHiddenFilesOnStopSignals();

// The same, and the process also removes `file` and then `folder` (both may be missing; on
// Linux, with every other file this run put in the folder). Paths are fixed when this is called;
// a later call replaces them. An empty folder turns the folder's removal off.
void removeOnStopSignals(const std::string& file, const std::string& folder);

// Between the two, a stop signal waits: the tool holds them back while it makes its private
// folder and arms that folder's removal, so that no stop can leave a folder nobody removes.
// Called before the plug-in is loaded, when the process has no other thread to take the signal.
// On Windows a console's stop is not held.
void holdStopSignals();
void releaseStopSignals();
