/*
 * Routes exceptions escaping event handlers. notify catches them: inside a guarded modal run, the
 * first exception is stored in the innermost run and that run's dialog is rejected; any other
 * exception goes to the process-wide exception hook. run_modal_guarded keeps its run record on the
 * stack for the length of exec().
 */
#include "ZephlinApplication.h"

#include "common/ExceptionHook.h"

#include <QDialog>
#include <QPointer>

#include <vector>

namespace {
struct GuardedRun
{
    // A QPointer, so a dialog deleted during its run is not rejected.
    QPointer<QDialog> dialog;
    std::exception_ptr error;
};

// Innermost guarded modal run last.
std::vector<GuardedRun *> &guardedRuns()
{
    static std::vector<GuardedRun *> runs;
    return runs;
}
} // namespace

ZephlinApplication::ZephlinApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Names the user's application data folder (calibration backups): %APPDATA%\Zephlin on Windows.
    setApplicationName(QStringLiteral("Zephlin"));
}

bool ZephlinApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        auto &runs = guardedRuns();
        // Only the first exception of a run is kept; later ones fall through to the hook.
        if (!runs.empty() && !runs.back()->error) {
            GuardedRun *run = runs.back();
            run->error = std::current_exception();
            if (run->dialog)
                run->dialog->reject();
            return false;
        }
        exception_hook(std::current_exception());
    }
}

std::exception_ptr ZephlinApplication::run_modal_guarded(QDialog &dialog)
{
    GuardedRun run{&dialog, nullptr};
    guardedRuns().push_back(&run);
    try {
        dialog.exec();
    } catch (...) {
        if (!run.error)
            run.error = std::current_exception();
    }
    // Always reached, because exec() exceptions are caught above, so the stack never keeps a
    // pointer to this local.
    guardedRuns().pop_back();
    return run.error;
}
