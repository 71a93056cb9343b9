#pragma once
// An in-process host for the plug-in, as the tests and the fuzz targets connect it (no test
// framework needed): getXtable receives a callback table whose entry 20 records each variable the
// plug-in sets, and a release routine with nothing to release.
#include <map>
#include <string>

using HostVariables = std::map<std::string, std::string>;

// Connects the plug-in to the host and clears its variables.
void connectRecordingHost();
// Each variable set since the last clearing, with the text it last received.
HostVariables& hostVariables();
void clearHostVariables();
// The text the variable last received, or nullptr when it received none since the last clearing.
const std::string* hostVariable(const std::string& name);
// What was wrong with the first call of entry 20 that a host could not take (a missing name or
// value, a value whose length disagrees with its text), or nullptr when there was none since the
// last clearing. Such a call records nothing.
const char* hostCallFault();
