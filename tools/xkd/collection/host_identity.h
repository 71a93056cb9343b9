#pragma once
// Who a process is, for the claims and records of a collection: its host's name, its process
// number, and when it started, which together tell a process apart from a later one that took
// its number.
#include <string>

namespace collection {

std::string hostName();
// When the process `pid` of this host started, in the system's own clock ticks since boot; ""
// when there is no such process (or it cannot be told).
std::string processStart(long pid);
// Whether the process `pid` of this host is the one that started at `start`.
bool processIsAlive(long pid, const std::string& start);

}  // namespace collection
