#pragma once

#include "analysis/ShockResponseSpectrum.h"
#include "widgets/MessageBox.h"

#include <QString>
#include <QWidget>

#include <vector>

class NavigationToolbar;
class PlotCanvas;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The window of the "SRS" button: the shock response spectrum (absolute acceleration) of one
// series over a span, a shock or the whole log: the positive, negative and maximax curves on
// log-log axes, a table of each curve's peak (frequency and value), the options (Q, frequencies
// per octave, lowest and highest frequency; a new value computes the spectrum anew), and saving:
// the figure by the navigation toolbar (PNG, PDF, SVG) and the three curves as CSV. How the sample
// rate was found, whether the samples had to be resampled and what is doubtful (a highest frequency
// above a quarter of the rate) are said in a note; options it refuses, in the summary.
// It opens centred over the window of its parent; Esc and Ctrl+W close it.
class SrsWindow : public QWidget
{
    Q_OBJECT

public:
    // What the spectrum is of: any series of times (seconds) and values, with its labels.
    struct Source
    {
        QString variable;  // "High-G Z"
        QString unit;      // "g"
        QString file_stem; // "drop_0518", for the names proposed when saving
        QString span;      // "12.500 s to 13.020 s", "the whole log" or the name of a shock
        std::vector<double> t;
        std::vector<double> y;
    };

    explicit SrsWindow(Source source, QWidget *parent = nullptr);
    ~SrsWindow() override;

    PlotCanvas *canvas = nullptr;
    NavigationToolbar *toolbar = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *noteLabel = nullptr; // resampling and warnings
    QDoubleSpinBox *qBox = nullptr;
    QComboBox *perOctaveBox = nullptr;
    QDoubleSpinBox *fLoBox = nullptr;
    QDoubleSpinBox *fHiBox = nullptr;
    QTableWidget *peakTable = nullptr; // Maximax, Positive, Negative: frequency and peak
    QPushButton *csvButton = nullptr;

    // Where its message boxes, and those of its toolbar, go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler);

    const ShockResponseSpectrum &srs() const { return m_srs; }
    // Computes the spectrum anew with `options` (the boxes show them).
    void set_options(const ShockResponseSpectrum::Options &options);
    // Writes the three curves as CSV to `path`; on failure says why in a message box and returns false.
    bool save_csv_to(const QString &path);

public Q_SLOTS:
    // Asks for a file name and writes the curves as CSV.
    void save_csv();

    // Places it with its centre over that of `other` (on the screen).
    void centre_over(const QWidget *other);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fit_table();
    void compute();
    void show_options();
    void show_srs();

    Source m_source;
    ShockResponseSpectrum::Options m_options;
    ShockResponseSpectrum m_srs;
    MessageBoxHandler m_showMessageBox;
};
