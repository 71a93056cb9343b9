#pragma once
// How many processors this process may run on: what its affinity mask leaves it (taskset and
// container limits on Linux, the process's affinity on Windows), or the machine's count when the
// mask cannot be read; and no more than a scheduler granted the task, SLURM_CPUS_PER_TASK, when
// that is a whole number from 1 up. At least 1. Every default thread count (the encoder threads,
// the load's workers, the share of each export of a batch) starts from this one count, so the
// plug-in and the tool agree.
int availableProcessors();

// The affinity mask's count alone (the system's side of availableProcessors).
int affinityProcessors();

constexpr const char* grantedProcessorsVariable = "SLURM_CPUS_PER_TASK";
