#pragma once

#include "Parameter.h"

enum class CommandAction { GET = 1, SET = 2 };

// One queued parameter read or write with its send and acknowledgement state.
struct Command
{
    Parameter param;
    CommandAction action = CommandAction::GET;
    double set_value = -1;
    bool sent = false;
    bool acknowledged = false;
    int attempts = 0;
    double last_transmit_time = -1; // seconds since the Unix epoch
};

inline constexpr int COMMAND_MAX_ATTEMPTS = 50;   // a command is sent at most 51 times
inline constexpr int COMMAND_SEND_INTERVAL_MS = 100;
