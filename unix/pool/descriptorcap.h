// How many children the master's descriptors leave room for, and the line that says so when that
// holds the pool below its configured maximum.
#pragma once

#include <cstddef>

// Children the master can keep within its descriptor budget (three descriptors each) beside the
// listeners, pending handed-back connections and what it holds back for itself.
long long DescriptorChildBudget(size_t pending);
// Logs the descriptor limit when it leaves room for fewer children than the configured maximum.
void ReportDescriptorCap();
