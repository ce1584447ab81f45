/*
 * Each call makes a new QSettings on the same user-scope INI file, owned by the caller.
 */
#include "SettingsStore.h"

std::unique_ptr<QSettings> open_settings_store()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zephlin"),
                                       QStringLiteral("Zephlin"));
}
