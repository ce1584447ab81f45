#pragma once

#include <QString>
#include <QStringList>

// Named groups of device parameters, as `params restore --only` takes them.
struct ParameterGroup
{
    const char *name;
    QStringList (*internal_names)(); // the group's parameters, by internal name
};

// The group of that name, or nullptr.
const ParameterGroup *parameter_group_named(const QString &name);
