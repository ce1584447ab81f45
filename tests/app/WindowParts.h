#pragma once

#include "app/App.h"
#include "app/DeviceReadouts.h"
#include "widgets/QComboBoxCustom.h"

// What the window's tests share about its parts.
using Access = App::TestAccess;
using Readout = DeviceReadouts::Readout;
inline constexpr Readout ALL_READOUTS[] = {Readout::Accel, Readout::Mag,  Readout::Gyro,
                                           Readout::Baro,  Readout::Gps, Readout::Raw};

// The window shows itself connected exactly while its port combo box is disabled.
inline bool showsConnected(App &app)
{
    return !Access::port_menu(app).isEnabled();
}
