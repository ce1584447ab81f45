#pragma once

#include <QString>

// Registers a font file of the resources ("RobotoMono-Regular.ttf") with the application, once per
// process and from the file's bytes, and returns the family it names; empty when the file is
// missing or is not a font. Registering from the bytes keeps the font usable should the file go
// away, and registering once keeps two registrations of one family from competing.
QString register_resource_font(const QString &file_name);
