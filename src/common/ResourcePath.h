#pragma once

#include <QString>

// The resource directory holds every data file the program reads by bare name. It is found
// beside the executable ("resources/" in the build tree), or in an installed tree under
// "../share/zephlin/resources" relative to the executable.
QString resource_dir();

// Absolute path of `relative_path` in the resource directory; the file need not exist.
QString resource_path(const QString &relative_path);

// Points resource_path at another directory (tests); an empty text restores the default.
void set_resource_dir_override(const QString &dir);
