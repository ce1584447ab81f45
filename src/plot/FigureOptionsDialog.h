#pragma once

#include "Axes.h"

#include <QDialog>
#include <QList>

class PlotCanvas;
class QComboBox;
class QLabel;
class QLineEdit;

// "Figure options": the axes' title, axis labels and limits, and the colour, line and marker of
// each series. OK and Apply write them to the axes and redraw; limits that are not two numbers
// with the lower one first are refused with a note in the dialog.
class FigureOptionsDialog : public QDialog
{
    Q_OBJECT

public:
    FigureOptionsDialog(PlotCanvas *canvas, Axes *axes, QWidget *parent = nullptr);

    QLineEdit *titleEdit = nullptr;
    QLineEdit *xLabelEdit = nullptr;
    QLineEdit *xMinEdit = nullptr;
    QLineEdit *xMaxEdit = nullptr;
    QLineEdit *yLabelEdit = nullptr;
    QLineEdit *yMinEdit = nullptr;
    QLineEdit *yMaxEdit = nullptr;
    QList<QComboBox *> colourBoxes; // per series
    QList<QComboBox *> lineBoxes;
    QList<QComboBox *> markerBoxes;
    QLabel *problemLabel = nullptr;

    // Writes the fields to the axes and redraws; false (nothing written) when a limit is refused.
    bool apply();

    void accept() override;

private:
    PlotCanvas *m_canvas;
    Axes *m_axes;
    Axes::Limits m_openedX;
    Axes::Limits m_openedY;
};
