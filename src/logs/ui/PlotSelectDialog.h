#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QPushButton;
class QTableWidget;

// "Select variable for plotting": lists every variable of the plot catalogue (name and description,
// in file order); Apply with a row selected accepts with `selection` set to that row's name. Any other
// way of closing rejects, and `selection` keeps the name the dialog was opened with.
class PlotSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PlotSelectDialog(const QString &current_name, QWidget *parent = nullptr);

    QString selection;
    QStringList plot_names;
    QStringList plot_description;
    QTableWidget *table = nullptr;
    QPushButton *plotSelectButton = nullptr;

private:
    void apply();
};
