#pragma once

#include "PlotCanvas.h"

#include <QDialog>

class QDoubleSpinBox;
class QPushButton;

// "Subplot layout": where the data area's edges sit, as fractions of the figure (left, bottom,
// right, top), applied to the canvas as they change; "Tight layout" fits the margins to the labels
// again, "Reset" returns to the layout the dialog was opened with.
class SubplotLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SubplotLayoutDialog(PlotCanvas *canvas, QWidget *parent = nullptr);

    QDoubleSpinBox *leftBox = nullptr;
    QDoubleSpinBox *bottomBox = nullptr;
    QDoubleSpinBox *rightBox = nullptr;
    QDoubleSpinBox *topBox = nullptr;
    QPushButton *tightButton = nullptr;
    QPushButton *resetButton = nullptr;
    QPushButton *closeButton = nullptr;

    void tight_layout();
    void reset();

private:
    void apply_boxes();
    void show_params(const PlotCanvas::SubplotParams &params);

    PlotCanvas *m_canvas;
    bool m_openedTight;
    PlotCanvas::SubplotParams m_openedParams;
};
