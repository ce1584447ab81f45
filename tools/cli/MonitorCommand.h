#pragma once

#include "CliOptions.h"

#include <cstdio>

// Runs `zephlin-cli monitor` with `options`: message lines go to `output`, problems and the closing
// count to `errors`. Returns the exit status (0, 1, 2, as the help text says).
int run_monitor_command(const CliOptions &options, std::FILE *output, std::FILE *errors);
