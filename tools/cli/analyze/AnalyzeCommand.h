#pragma once

#include <cstdio>

struct CliOptions;

// zephlin-cli analyze WHAT LOG [options]: reads the series, runs the analysis, prints its table to
// `output` (or the file of -o, written whole or not at all). Exit status: 0 done; 1 the channel did
// not read (the reader's message on `errors`) or the analysis cannot be made of its samples; 2 a
// usage error (checked before anything is read).
int run_analyze_command(const CliOptions &options, std::FILE *output, std::FILE *errors);
