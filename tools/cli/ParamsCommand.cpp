#include "ParamsCommand.h"

int run_params_command(const CliOptions &, std::FILE *, std::FILE *)
{
    return 2;
}
