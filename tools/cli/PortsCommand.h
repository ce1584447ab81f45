#pragma once

#include "CliOptions.h"
#include "link/PortDescription.h"

#include <QByteArray>
#include <QList>

#include <cstdio>

// The text that `zephlin-cli ports` prints for `ports`: tab-separated lines, or a JSON array.
QByteArray ports_text(const QList<PortDescription> &ports, bool json);

// Runs `zephlin-cli ports` with `options` on the ports the window lists; returns the exit status.
int run_ports_command(const CliOptions &options, std::FILE *output);
