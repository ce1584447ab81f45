/*
 * Builds a dialog that edits one set of axes: the title, axis labels and x and y limits, plus the
 * colour, line kind and marker of each series. The constructor fills every field from the axes and
 * keeps the limits it opened with, so apply() can tell an untouched limit from an edited one.
 * apply() checks all four limits and every colour before it writes anything, then writes the
 * fields to the axes and redraws the canvas. OK goes through accept(), which closes the dialog
 * only when apply() succeeds; Apply calls apply() and leaves the dialog open.
 */
#include "FigureOptionsDialog.h"

#include "Axes.h"
#include "PlotCanvas.h"
#include "PlotColour.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Offered in an editable box, so a name not listed here or a #rrggbb value can also be typed;
// apply() accepts whatever plot_colour() finds valid.
constexpr std::array<const char *, 10> COLOURS{"black", "red", "green", "blue", "orange", "magenta", "cyan",
                                               "gray", "yellow", "white"};

// Each kind's int value is stored as the combo item's data, so apply() reads the kind back from
// the data rather than from the shown name.
constexpr std::array<std::pair<LineKind, const char *>, 5> LINES{{
    {LineKind::Solid, "solid"},
    {LineKind::Dashed, "dashed"},
    {LineKind::Dotted, "dotted"},
    {LineKind::DashDot, "dash-dot"},
    {LineKind::None, "none"},
}};

constexpr std::array<std::pair<Marker, const char *>, 9> MARKERS{{
    {Marker::None, "none"},
    {Marker::Point, "point"},
    {Marker::Pixel, "pixel"},
    {Marker::Circle, "circle"},
    {Marker::Cross, "cross"},
    {Marker::Plus, "plus"},
    {Marker::Square, "square"},
    {Marker::Triangle, "triangle"},
    {Marker::Diamond, "diamond"},
}};

QString number_text(double value)
{
    // Ten significant digits in 'g' form, e.g. 0.25 gives "0.25" and 1e-12 gives "1e-12"; number()
    // compares a field against this same text to tell whether it was edited.
    return QString::number(value, 'g', 10);
}

// The value of a limit field; an unedited field keeps the exact limit it was opened with.
std::optional<double> number(const QLineEdit *edit, double opened)
{
    // An unchanged field returns the exact opened value, so pressing Apply without edits never
    // rounds a limit that ten digits cannot show, such as 1/3 shown as "0.3333333333".
    if (edit->text() == number_text(opened))
        return opened;
    bool ok = false;
    // The C locale always takes '.' as the decimal point, whatever the user's locale; trimming
    // lets surrounding spaces pass.
    const double value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    // Text that does not parse, and infinities or NaN, give no value, which apply() reports as a
    // problem.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

FigureOptionsDialog::FigureOptionsDialog(PlotCanvas *canvas, Axes *axes, QWidget *parent)
    : QDialog(parent)
    , m_canvas(canvas)
    , m_axes(axes)
    , m_openedX(axes->xlim())
    , m_openedY(axes->ylim())
{
    setWindowTitle(QStringLiteral("Figure options"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);

    auto *axesBox = new QGroupBox(QStringLiteral("Axes"), this);
    auto *axesForm = new QFormLayout(axesBox);
    titleEdit = new QLineEdit(axes->title(), axesBox);
    xLabelEdit = new QLineEdit(axes->xlabel(), axesBox);
    xMinEdit = new QLineEdit(number_text(axes->xlim().first), axesBox);
    xMaxEdit = new QLineEdit(number_text(axes->xlim().second), axesBox);
    yLabelEdit = new QLineEdit(axes->ylabel(), axesBox);
    yMinEdit = new QLineEdit(number_text(axes->ylim().first), axesBox);
    yMaxEdit = new QLineEdit(number_text(axes->ylim().second), axesBox);
    axesForm->addRow(QStringLiteral("Title"), titleEdit);
    axesForm->addRow(QStringLiteral("X-axis label"), xLabelEdit);
    axesForm->addRow(QStringLiteral("X-axis lower limit"), xMinEdit);
    axesForm->addRow(QStringLiteral("X-axis upper limit"), xMaxEdit);
    axesForm->addRow(QStringLiteral("Y-axis label"), yLabelEdit);
    axesForm->addRow(QStringLiteral("Y-axis lower limit"), yMinEdit);
    axesForm->addRow(QStringLiteral("Y-axis upper limit"), yMaxEdit);
    layout->addWidget(axesBox);

    for (int i = 0; i < axes->series_count(); ++i) {
        const SeriesStyle style = axes->series_style(i);
        auto *seriesBox = new QGroupBox(axes->series_count() == 1 ? QStringLiteral("Line")
                                                                  : QStringLiteral("Line %1").arg(i + 1),
                                        this);
        auto *form = new QFormLayout(seriesBox);

        auto *colour = new QComboBox(seriesBox);
        // Editable so that any colour text, such as a #rrggbb value, can be entered;
        // setCurrentText then shows the series' colour even when it is not in the list.
        colour->setEditable(true);
        for (const char *name : COLOURS)
            colour->addItem(QLatin1String(name));
        colour->setCurrentText(style.colour);
        auto *line = new QComboBox(seriesBox);
        for (const auto &[kind, name] : LINES)
            line->addItem(QLatin1String(name), int(kind));
        line->setCurrentIndex(line->findData(int(style.line)));
        auto *marker = new QComboBox(seriesBox);
        for (const auto &[kind, name] : MARKERS)
            marker->addItem(QLatin1String(name), int(kind));
        marker->setCurrentIndex(marker->findData(int(style.marker)));

        form->addRow(QStringLiteral("Colour (name or #rrggbb)"), colour);
        form->addRow(QStringLiteral("Line"), line);
        form->addRow(QStringLiteral("Marker"), marker);
        // The three lists grow together, so index i in each refers to series i.
        colourBoxes << colour;
        lineBoxes << line;
        markerBoxes << marker;
        layout->addWidget(seriesBox);
    }

    problemLabel = new QLabel(this);
    problemLabel->setStyleSheet(QStringLiteral("color: #FF6B68"));
    problemLabel->setWordWrap(true);
    // Hidden until apply() finds a problem.
    problemLabel->hide();
    layout->addWidget(problemLabel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    // OK is routed through the overridden accept(), so it validates and writes before closing;
    // Cancel closes without writing.
    connect(buttons, &QDialogButtonBox::accepted, this, &FigureOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply writes and redraws but leaves the dialog open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &FigureOptionsDialog::apply);
    layout->addWidget(buttons);
}

bool FigureOptionsDialog::apply()
{
    const auto xMin = number(xMinEdit, m_openedX.first);
    const auto xMax = number(xMaxEdit, m_openedX.second);
    const auto yMin = number(yMinEdit, m_openedY.first);
    const auto yMax = number(yMaxEdit, m_openedY.second);
    QString problem;
    // The negated comparison also refuses equal limits, e.g. lower 2 and upper 2; the x limits are
    // checked before the y limits and only the first problem is kept.
    if (!xMin || !xMax || !(*xMin < *xMax))
        problem = QStringLiteral("The x-axis limits must be two numbers, the lower one first.");
    else if (!yMin || !yMax || !(*yMin < *yMax))
        problem = QStringLiteral("The y-axis limits must be two numbers, the lower one first.");
    // Colours are checked only when the limits passed, and the loop stops at the first invalid
    // colour.
    for (int i = 0; problem.isEmpty() && i < colourBoxes.size(); ++i) {
        if (!plot_colour(colourBoxes.at(i)->currentText().trimmed()).isValid())
            problem = QStringLiteral("\"%1\" is not a colour: use a name such as red or a #rrggbb value.")
                          .arg(colourBoxes.at(i)->currentText());
    }
    // An empty problem clears and hides the label, so a note from an earlier failed Apply
    // disappears.
    problemLabel->setText(problem);
    problemLabel->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return false;

    // An empty title field is written only when the axes already have a title, which clears it;
    // otherwise set_title is not called.
    if (!titleEdit->text().isEmpty() || !m_axes->title().isEmpty())
        m_axes->set_title(titleEdit->text());
    m_axes->set_xlabel(xLabelEdit->text());
    m_axes->set_ylabel(yLabelEdit->text());
    m_axes->set_xlim(*xMin, *xMax);
    m_axes->set_ylim(*yMin, *yMax);
    // Bounded by both counts in case the axes hold fewer series than the dialog built boxes for.
    for (int i = 0; i < colourBoxes.size() && i < m_axes->series_count(); ++i) {
        SeriesStyle style = m_axes->series_style(i);
        style.colour = colourBoxes.at(i)->currentText().trimmed();
        // The kind and marker come back from the combo item data set in the constructor.
        style.line = LineKind(lineBoxes.at(i)->currentData().toInt());
        style.marker = Marker(markerBoxes.at(i)->currentData().toInt());
        m_axes->set_series_style(i, style);
    }
    m_canvas->draw();
    return true;
}

void FigureOptionsDialog::accept()
{
    // When apply() refuses, the dialog stays open with the problem shown.
    if (apply())
        QDialog::accept();
}
