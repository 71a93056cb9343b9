#pragma once
// How many processors this process may run on: what its affinity mask leaves it (taskset and
// container limits on Linux, the process's affinity on Windows), or the machine's count when the
// mask cannot be read. At least 1.
int availableProcessors();
