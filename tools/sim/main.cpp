// zephlin-sim: a simulated Zephlin on a pseudo-terminal. See `zephlin-sim --help`.
#include "ControlInput.h"
#include "ParameterStore.h"
#include "PseudoTerminal.h"
#include "SimDevice.h"
#include "SimOptions.h"
#include "WireLog.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "common/TerminationSignals.h"
#include "common/ResourcePath.h"
#include "link/ParameterRegistry.h"

#include "LogWriter.h"

#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

// Adds the program name in front of the message and flushes at once, so the text shows even when
// the process exits right after.
void printError(const QString &text)
{
    std::fprintf(stderr, "zephlin-sim: %s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zephlin-sim"));

    SimOptions options;
    bool help = false;
    QString error;
    if (!SimOptions::parse(QCoreApplication::arguments(), &options, &help, &error)) {
        printError(error + QStringLiteral(" (see --help)"));
        // A bad command line exits with status 2, which keeps it apart from the status 1 of the
        // runtime failures below.
        return 2;
    }
    if (help) {
        std::fputs(qPrintable(SimOptions::helpText()), stdout);
        return 0;
    }

    // With a write-log path the program only writes a device log from seconds, tone and shock and
    // returns that status, before any parameter file or port is touched.
    if (!options.writeLogPath.isEmpty()) {
        DeviceLogOptions log;
        log.seconds = options.seconds;
        log.tone = options.tone;
        log.shock = options.shock;
        return write_device_log(options.writeLogPath, log);
    }

    const QString paramsPath =
        options.paramsPath.isEmpty() ? resource_path(QStringLiteral("parameter_mappings.csv")) : options.paramsPath;
    QList<Parameter> parameters;
    try {
        parameters = load_parameter_mappings(paramsPath);
    } catch (const ParameterFileError &e) {
        printError(e.text());
        return 1;
    }
    ParameterStore store(parameters);

    if (options.printParams) {
        for (const Parameter &p : store.parameters()) {
            const auto v = store.value(p.config_index());
            QString text = QStringLiteral("-");
            // float32 values go through shown_plain and the other types print as integers, while a
            // parameter with no value prints as "-".
            if (v)
                text = p.data_type() == QLatin1String("float32") ? shown_plain(*v) : QString::number(qint64(*v));
            diag(QStringLiteral("%1\t%2\t%3").arg(p.config_index()).arg(p.internal_name(), text));
        }
        return 0;
    }

    WireLog wireLog;
    // The wire log opens before the port, so a log path that cannot be written ends the run before
    // any pseudo-terminal exists.
    if (!options.wireLogPath.isEmpty() && !wireLog.open(options.wireLogPath, &error)) {
        printError(error);
        return 1;
    }

    PseudoTerminal port;
    if (!port.open(&error)) {
        printError(QStringLiteral("cannot open a pseudo-terminal: ") + error);
        return 1;
    }
    if (!options.linkPath.isEmpty() && !port.makeLink(options.linkPath, &error)) {
        printError(error);
        return 1;
    }

    // Once the link exists, a termination signal ends app.exec normally instead of killing the
    // process, so removeLink below still runs.
    TerminationSignals termination;
#ifdef Q_OS_LINUX
    // A crashed test run leaves no simulator behind: the parent's end asks this one to end.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [] { QCoreApplication::quit(); });

    // The first line of standard output: the port the application opens.
    diag(port.slavePath());

    SimDevice device(options, port, store, wireLog);
    // Queued, so the quit runs from the event loop after the slot that emitted quitRequested has
    // returned.
    QObject::connect(&device, &SimDevice::quitRequested, &app, [] { QCoreApplication::quit(); },
                     Qt::QueuedConnection);
    ControlInput control;
    QObject::connect(&control, &ControlInput::lineReceived, &device, &SimDevice::runControlLine);

    const int status = app.exec();
    // Runs on every return from the event loop, including one caused by a termination signal.
    port.removeLink();
    return status;
}
