#include "CommandWorker.h"

CommandWorker::CommandWorker(const QString &port, const QString &src, QObject *parent)
    : CommandWorker(port, src, Settings{}, parent)
{
}

CommandWorker::CommandWorker(const QString &port, const QString &src, Settings settings, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_src(src)
    , m_settings(std::move(settings))
{
    qRegisterMetaType<CommandLineStream>();
}

void CommandWorker::request_stop()
{
    m_stop->request();
}

void CommandWorker::emit_line(const QString &text)
{
    emit stream(CommandLineStream::line(text));
}

bool CommandWorker::pause()
{
    return m_stop->sleep_for(m_settings.pause);
}

void CommandWorker::run()
{
    const LineSink toDialog = [this](const QString &line) { emit_line(line); };
    const FlashPlatform &platform = m_settings.platform;

    // Without a programmer or with an image that cannot work the device must not be put into its
    // boot loader: it would stay there.
    QString problem = FlashPlatform::image_problem(m_src);
    if (problem.isEmpty() && platform.programmer().isEmpty())
        problem = platform.programmer_missing_text();
    if (!problem.isEmpty()) {
        emit_line(problem + QLatin1Char('\n'));
        emit stream(CommandLineStream::error(QString::fromLatin1(ERROR_TEXT)));
        return;
    }

    emit_line(QString::fromLatin1(TOUCH_LINE));
    platform.list_ports(m_settings.list_ports(), toDialog, *m_stop);
    if (!pause())
        return;
    platform.touch_port(m_port, toDialog, *m_stop);
    for (int dot = 1; dot <= DOTS; ++dot) {
        if (!pause())
            return;
        emit_line(dot == DOTS ? QStringLiteral(".\n") : QStringLiteral("."));
    }

    // The device may come back under another name in its boot loader: every port present now is
    // tried. A good run on one port stays good whatever the runs on other ports print.
    bool flashed = false;
    const QList<PortDescription> ports = m_settings.list_ports();
    for (const PortDescription &port : ports) {
        flashed = flash(port) || flashed;
        if (m_stop->requested())
            return;
    }

    if (flashed)
        emit stream(CommandLineStream::success(QString::fromLatin1(SUCCESS_TEXT)));
    else
        emit stream(CommandLineStream::error(QString::fromLatin1(ERROR_TEXT) + QLatin1Char('\n')
                                             + QString::fromLatin1(IN_BOOT_LOADER_TEXT)));
}

bool CommandWorker::flash(const PortDescription &port)
{
    const FlashPlatform &platform = m_settings.platform;
    QString last;
    QString secondLast;
    const ProgramOutcome outcome = run_program(
        platform.programmer(),
        FlashPlatform::programmer_arguments(FlashPlatform::programmer_port(port), m_src),
        [&](const QString &line) {
            secondLast = last;
            last = line;
            emit_line(line);
        },
        *m_stop);
    if (outcome.kind == ProgramOutcome::Kind::FailedToStart) {
        emit_line(QStringLiteral("Could not start %1: %2\n").arg(platform.programmer(), outcome.error_text));
        return false;
    }
    return outcome.kind == ProgramOutcome::Kind::Finished && secondLast.contains(QLatin1String(BOOT_FLASH_SET));
}
