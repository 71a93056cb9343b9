#include "system/processors.h"

#include <algorithm>
#include <climits>

#include "system/thread_setting.h"

int availableProcessors() {
    // Slurm sets the variable for a job step started with --cpus-per-task. Where its task plug-in
    // binds no processors (task/none), the mask is the whole node's and the grant is the only
    // bound; where it binds them the mask says the same or less, and the smaller count wins.
    const int mask = affinityProcessors();
    const int granted = threadCountSetting(grantedProcessorsVariable, INT_MAX);
    return granted > 0 ? std::min(mask, granted) : mask;
}
