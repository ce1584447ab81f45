#pragma once

#include <string>

// A small device log with two record lines of every channel (so that each keeps one record once
// the last is dropped), with or without the external GPS.
inline std::string every_channel_log(bool with_external_gps)
{
    std::string text = "Zephlin data log\n";
    const char *gps = "1000,412,77,1234,0,2024,6,15,9,30,0,0,7,3,465196535,66322734,430000,1800,3100,1000,-2000,30,2236,"
                      "260,3500000,90000,145,12,3,1\n";
    for (int i = 0; i < 2; ++i) {
        text += "GYRO,1000,11,164,-164,0,82,-82,0\n";
        text += "ACCHG,1000,1000,3911515,2,-1,19,2,-1,19\n";
        text += "ACCLG,1000,1000,3911275,6,5,246,6,5,246\n";
        text += "BATTV,1500,3.7\n";
        text += "BARO,1000,3912175,96265.76,21.51\n";
        text += std::string("GPS,") + gps;
        if (with_external_gps)
            text += std::string("GPSEXT,") + gps;
        text += "MAG,1000,5,120.5,-40.25,410\n";
    }
    return text;
}
