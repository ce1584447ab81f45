#pragma once

// Build-time constants that steer behaviour.
inline constexpr int RING_BUFFER_LENGTH = 100;
inline constexpr double GRAPHING_REDRAW_TIME = 0.25; // seconds of device time
inline constexpr const char *MAG_SENSOR = "MLX90393"; // the other value handled is "LIS3MDLTR"
inline constexpr bool IGNORE_ERROR_NO_EXT_GPS = true;

inline constexpr const char *APP_VERSION_TEXT = "v1.5.2";
