#pragma once

#include <QString>

#include <stdexcept>

// A calibration fit that cannot give a result. text() is the description of the numerical failure
// that the user sees after "Error: " in the sensor's message.
class CalibrationError : public std::runtime_error
{
public:
    explicit CalibrationError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {}

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The descriptions of the numerical failures.
inline constexpr char SINGULAR_MATRIX_TEXT[] = "Singular matrix";
inline constexpr char LEAST_SQUARES_FAILED_TEXT[] = "Linear least squares failed: a sample mean is not finite";
inline constexpr char EIGEN_NOT_CONVERGED_TEXT[] = "Eigenvalues did not converge";
inline constexpr char NOT_POSITIVE_EIGENVALUE_TEXT[] = "Eigenvalue not positive: %1"; // %1: the eigenvalue, shortest text
// A result that the device cannot take: the calibration parameters travel as 32-bit floats.
inline constexpr char NOT_A_DEVICE_NUMBER_TEXT[] =
    "A calibration value is not a finite 32-bit number: %1"; // %1: the value, shortest text
inline constexpr char NO_SAMPLES_TEXT[] = "No samples";
