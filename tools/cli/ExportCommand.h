#pragma once

#include "CliOptions.h"

#include <cstdio>

// Runs `zephlin-cli export` with `options` and returns the exit status (0, 1, 2 or 130, as the help
// text says). Problems go to `errors`, the progress line too while `errors` is a terminal and the
// run is not quiet; the summary goes to `output`.
int run_export_command(const CliOptions &options, std::FILE *output, std::FILE *errors);
