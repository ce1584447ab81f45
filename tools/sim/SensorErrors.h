#pragma once

#include <array>

// The errors of an accelerometer: each axis reads
//     [[gain_x, m_xy,   m_xz  ],
//      [m_xy,   gain_y, m_yz  ],   · (true acceleration) + offset + noise.
//      [m_xz,   m_yz,   gain_z]]
// The misalignment terms are symmetric, so the device's six-entry correction matrix (the upper
// triangle of a symmetric matrix) can take the errors out completely: a six-side calibration gives
// the offset as its bias and the inverse of this matrix as its correction.
struct AccelErrors
{
    std::array<double, 3> gain;         // x, y, z
    std::array<double, 3> misalignment; // xy, xz, yz
    std::array<double, 3> offset;       // G
    double noise = 0;                   // G, standard deviation per axis
};

// A magnetometer that does not work: it reads 0 on every axis (NoField), or its first reading
// again and again (Stuck).
enum class MagFault { None, NoField, Stuck };

// Every sensor error of the simulated device, as the command line sets them. The defaults are the
// device's own: small errors that a calibration visibly removes.
struct SensorErrors
{
    AccelErrors lowG{{1.004, 0.997, 1.006}, {0.002, -0.001, 0.003}, {0.012, -0.008, 0.015}, 0.002};
    AccelErrors highG{{1.015, 0.988, 1.010}, {0.004, 0.0, -0.003}, {0.12, -0.09, 0.15}, 0.04};

    std::array<double, 3> gyroOffset{0.35, -0.22, 0.12}; // deg/s
    double gyroNoise = 0.03;                               // deg/s

    // The magnetometer reads softIron · (earth field) + hardIron + noise; softIron is symmetric and
    // given in six-entry form: xx, xy, xz, yy, yz, zz.
    std::array<double, 3> magHardIron{18.0, -12.0, 9.0}; // mG
    std::array<double, 6> magSoftIron{1.04, 0.02, 0.0, 0.97, 0.01, 1.00};
    double magNoise = 1.5; // mG
    MagFault magFault = MagFault::None;

    // Multiplies every noise above (and the barometer's); 0 gives noiseless readings.
    double noiseScale = 1.0;
};
