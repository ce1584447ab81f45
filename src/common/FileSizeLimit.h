#pragma once

// Under a file size limit (ulimit -f) the system ends a program that writes past it with SIGXFSZ,
// without a word. Once this has run, such a write fails instead with "File too large", which the
// writer reports for its file like any other failed write. Does nothing where there is no such
// signal.
void report_file_size_limit_as_write_error();
