#pragma once

#include <QApplication>

#include <exception>

class QDialog;

// The application object. An exception that escapes an event handler is handed to the
// process-wide exception hook (which reports it and ends the process) instead of unwinding
// through Qt's event loop, unless it escapes inside a guarded modal run (below).
class ZephlinApplication : public QApplication
{
    Q_OBJECT

public:
    ZephlinApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Runs `dialog` modal. An exception escaping one of the event handlers of its run ends the
    // dialog (rejected) and is returned; null when the run ended normally. Under another
    // application object the exception is caught only if it unwinds out of exec() itself.
    static std::exception_ptr run_modal_guarded(QDialog &dialog);
};
