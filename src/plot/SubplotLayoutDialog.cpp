/*
 * Edits the canvas's subplot parameters through four spin boxes. Every value change runs
 * apply_boxes, which sends all four values to the canvas and redraws it, while show_params writes
 * parameters back into the boxes. The tight-layout flag and the parameters in force at opening are
 * captured once in the constructor, so that reset can return to them.
 */
#include "SubplotLayoutDialog.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr double MIN_EXTENT = 0.05; // the data area keeps at least this fraction of the figure
} // namespace

SubplotLayoutDialog::SubplotLayoutDialog(PlotCanvas *canvas, QWidget *parent)
    : QDialog(parent)
    , m_canvas(canvas)
    , m_openedTight(canvas->is_tight_layout())
    , m_openedParams(canvas->subplot_params())
{
    setWindowTitle(QStringLiteral("Subplot layout"));
    setMinimumWidth(300);

    auto box = [this]() {
        auto *spin = new QDoubleSpinBox(this);
        spin->setRange(0.0, 1.0);
        spin->setDecimals(3);
        spin->setSingleStep(0.01);
        connect(spin, &QDoubleSpinBox::valueChanged, this, &SubplotLayoutDialog::apply_boxes);
        return spin;
    };
    leftBox = box();
    bottomBox = box();
    rightBox = box();
    topBox = box();
    show_params(m_openedParams);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Left"), leftBox);
    form->addRow(QStringLiteral("Bottom"), bottomBox);
    form->addRow(QStringLiteral("Right"), rightBox);
    form->addRow(QStringLiteral("Top"), topBox);

    tightButton = new QPushButton(QStringLiteral("Tight layout"), this);
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(tightButton, &QPushButton::clicked, this, &SubplotLayoutDialog::tight_layout);
    connect(resetButton, &QPushButton::clicked, this, &SubplotLayoutDialog::reset);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(tightButton);
    buttons->addWidget(resetButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void SubplotLayoutDialog::show_params(const PlotCanvas::SubplotParams &params)
{
    // Signals are blocked so that writing the four values does not run apply_boxes once per box
    // with a half-updated set, which could fail the extent check and revert the boxes.
    const QSignalBlocker blockLeft(leftBox), blockBottom(bottomBox), blockRight(rightBox), blockTop(topBox);
    leftBox->setValue(params.left);
    bottomBox->setValue(params.bottom);
    rightBox->setValue(params.right);
    topBox->setValue(params.top);
}

void SubplotLayoutDialog::apply_boxes()
{
    PlotCanvas::SubplotParams params{leftBox->value(), bottomBox->value(), rightBox->value(), topBox->value()};
    // An edge that would cross its opposite one is held back.
    if (params.right - params.left < MIN_EXTENT || params.top - params.bottom < MIN_EXTENT) {
        // Rejected values are undone by showing the canvas's current parameters. For example, left
        // 0.50 against right 0.52 leaves 0.02, under MIN_EXTENT of 0.05, so the boxes revert.
        show_params(m_canvas->subplot_params());
        return;
    }
    m_canvas->set_subplot_params(params);
    m_canvas->draw();
}

void SubplotLayoutDialog::tight_layout()
{
    m_canvas->tight_layout();
    m_canvas->draw();
    // The boxes are refreshed after fitting, because the canvas has just computed new margins.
    show_params(m_canvas->subplot_params());
}

void SubplotLayoutDialog::reset()
{
    // A dialog opened on a tight layout resets by fitting again rather than by restoring the
    // numbers read at opening.
    if (m_openedTight) {
        tight_layout();
        return;
    }
    m_canvas->set_subplot_params(m_openedParams);
    m_canvas->draw();
    show_params(m_openedParams);
}
