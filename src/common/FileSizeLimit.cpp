/*
 * Sets SIGXFSZ to ignored for the whole process, where the platform defines it.
 */
#include "FileSizeLimit.h"

#include <csignal>

void report_file_size_limit_as_write_error()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
