// Whether the configuration file can be read, and why not, for the start and the check.
#pragma once

#include <string>

// The account the process runs as, for messages: "user 'NAME'", or "uid N" without a name.
std::string RunningAccount();
// Message 108 ("Error reading %s!") with the configuration path, then a line with the reason (the
// system's, or that it is no regular file) and the account that tried to read it.
void ReportConfigUnreadable(const std::string& reason);
// The configuration file opens for reading as the process now runs (after the switch to User, as
// the reloads will read it); otherwise it is reported and the answer is false.
bool ConfigReadableNow();
