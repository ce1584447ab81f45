/*
 * Shows the plot catalogue as a read-only table of names and descriptions, filled from two
 * parallel lists read once in the constructor. Only one row can be selected at a time. apply()
 * takes the name from column 0 of the selected row and accepts the dialog.
 */
#include "PlotSelectDialog.h"

#include "logs/PlotCatalogue.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

PlotSelectDialog::PlotSelectDialog(const QString &current_name, QWidget *parent)
    : QDialog(parent)
    , selection(current_name)
{
    setWindowTitle(QStringLiteral("Select variable for plotting"));

    // The catalogue was checked at start-up; a catalogue that has become unreadable since lists
    // nothing rather than taking the program down.
    try {
        for (const PlotCatalogueRow &row : read_plot_catalogue_rows(plot_catalogue_path())) {
            // value() gives an empty string for a missing field, so a short row still adds one
            // entry to each list and the two lists stay the same length.
            plot_names << row.fields.value(0);
            plot_description << row.fields.value(1);
        }
    } catch (const PlotCatalogueError &) {
    }

    // The row count comes from plot_names; plot_description has the same length, so at(row) below
    // stays in range.
    table = new QTableWidget(int(plot_names.size()), 2, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Sensor/Axis"), QStringLiteral("Description")});
    table->setShowGrid(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < plot_names.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(plot_names.at(row)));
        table->setItem(row, 1, new QTableWidgetItem(plot_description.at(row)));
    }
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->resizeColumnsToContents();
    // No row starts out selected, not even the current variable, so Apply does nothing until the
    // user picks one.
    table->clearSelection();

    plotSelectButton = new QPushButton(QStringLiteral("Apply"), this);
    connect(plotSelectButton, &QPushButton::clicked, this, &PlotSelectDialog::apply);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(plotSelectButton);
}

void PlotSelectDialog::apply()
{
    const QList<QTableWidgetItem *> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    // Any selected cell gives the row; the name is always taken from column 0 of that row.
    selection = table->item(selected.first()->row(), 0)->text();
    accept();
}
