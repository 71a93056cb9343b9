#pragma once
// Who a process is, for the claims and records of a collection: its host's name, its process
// number, and when it started, which together tell a process apart from a later one that took
// its number; and the Slurm job and array task it runs as.
//
// Process numbers are the system's own: a POSIX system's and a Windows system's are two different
// numberings, even on one host (a Windows program run under Wine), so a claim names the numbering
// of its holder's process and only a process of the same numbering is looked for.
#include <string>

std::string hostName();
// The numbering of this system's process numbers: "posix" or "windows".
const char* processNumbering();
// When the process `pid` of this host started, in the system's own clock (ticks since boot on
// Linux, the 100 ns since 1601 of the process's creation on Windows); "" when there is no such
// process (or it cannot be told).
std::string processStart(long pid);
// Whether the process `pid` of this host is the one that started at `start`.
bool processIsAlive(long pid, const std::string& start);

// The Slurm job and array task this process runs as ("" outside Slurm): a requeued task keeps
// both. Slurm runs the tasks of a Linux build only: on Windows, always "".
std::string slurmTask();
// Whether this process was started as a task of a Slurm job although this build cannot run as
// one (Windows, whose build knows nothing of Slurm's requeued tasks).
bool inSlurmJobWithoutSupport();
