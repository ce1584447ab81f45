#include "VisualizeTab.h"

// Placeholder until the log viewer lands.
VisualizeTab::VisualizeTab(QWidget *parent)
    : QWidget(parent)
{
}

void VisualizeTab::open_file_signal() {}
void VisualizeTab::open_file(const QString &) {}
void VisualizeTab::clear_plot() {}
