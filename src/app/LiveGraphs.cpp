#include "LiveGraphs.h"

// Placeholder until the plotting layer lands.
LiveGraphs::LiveGraphs(QWidget *parent)
    : QWidget(parent)
{
}

LiveGraphs::~LiveGraphs() = default;

void LiveGraphs::update_live_graph(const QString &, const QString &, const RingBuffer &, const RingBuffer &,
                                   const RingBuffer &, const RingBuffer &, const RingBuffer &)
{
}

void LiveGraphs::connect_to_tab_parent() {}
void LiveGraphs::on_tab_changed(int) {}
