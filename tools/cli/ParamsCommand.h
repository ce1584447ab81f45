#pragma once

#include "CliOptions.h"

#include <cstdio>

// Runs `zephlin-cli params` with `options`: values go to `output`, problems to `errors`. Returns the
// exit status (0, 1, 2 or 130, as the help text says).
int run_params_command(const CliOptions &options, std::FILE *output, std::FILE *errors);
