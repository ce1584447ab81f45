#pragma once

#include <QSettings>

#include <memory>

// The user's choices that the program keeps between runs (the window's reconnect choice and last
// port, the recent log files, the folder of each file dialog): one INI file in the user's settings
// folder, Zephlin/Zephlin.ini (on Windows under %APPDATA%). All the objects made for it in one
// process share its contents; the tests point the user settings folder at a temporary one.
std::unique_ptr<QSettings> open_settings_store();
