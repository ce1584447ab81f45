#pragma once

#include "analysis/PowerSpectrum.h"
#include "widgets/MessageBox.h"

#include <QString>
#include <QWidget>

#include <vector>

class NavigationToolbar;
class PlotCanvas;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The window of the "Spectrum" button: the power spectral density of one variable over a span (the
// whole log when no span is selected) on a logarithmic axis, how its sample rate was found (and
// whether the samples had to be resampled), the segment length (chosen from the span, changeable),
// the five highest peaks with their RMS amplitude (largest first, their frequencies to the decimals
// the bin width justifies), and saving: the figure by the navigation toolbar (PNG, PDF, SVG) and the
// spectrum as CSV. What is wrong with the time stamps, when something is, is said in a note.
// It opens centred over the window of its parent; Esc and Ctrl+W close it.
class SpectrumWindow : public QWidget
{
    Q_OBJECT

public:
    // What the spectrum is of.
    struct Source
    {
        QString variable;  // "Low-G X"
        QString unit;      // "g"
        QString file_stem; // "flight_0518", for the names proposed when saving
        QString span;      // "12.500 s to 48.250 s" or "the whole log"
        std::vector<double> t;
        std::vector<double> y;
    };

    explicit SpectrumWindow(Source source, QWidget *parent = nullptr);
    ~SpectrumWindow() override;

    PlotCanvas *canvas = nullptr;
    NavigationToolbar *toolbar = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *samplingLabel = nullptr; // says when the samples were resampled, and why
    QComboBox *segmentBox = nullptr;
    QTableWidget *peakTable = nullptr;
    QPushButton *csvButton = nullptr;

    // Where its message boxes, and those of its toolbar, go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler);

    const PowerSpectrum &spectrum() const { return m_spectrum; }
    // Computes the spectrum anew with segments of `length` samples (0: chosen from the span).
    void set_segment_length(std::size_t length);
    // Writes the spectrum as CSV to `path`; on failure says why in a message box and returns false.
    bool save_csv_to(const QString &path);

public Q_SLOTS:
    // Asks for a file name and writes the spectrum as CSV.
    void save_csv();

    // Places it with its centre over that of `other` (on the screen).
    void centre_over(const QWidget *other);

private:
    void fill_segment_box();
    void show_spectrum();

    Source m_source;
    PowerSpectrum m_spectrum;
    MessageBoxHandler m_showMessageBox;
};
