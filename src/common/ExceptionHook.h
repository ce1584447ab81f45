#pragma once

#include <QString>

#include <exception>

// The process-wide handler of failures that nothing else catches: an exception escaping an event
// handler (routed here by ZephlinApplication::notify) or reaching std::terminate.
//
// It prints one line on standard output, "{type} {message} (stack trace on standard error)", writes
// the full report (type, message, stack trace) on standard error and ends the process with exit
// status 1.

struct ExceptionDescription
{
    QString type;    // demangled type name, e.g. "std::runtime_error"
    QString message; // what() of a std::exception, empty otherwise
};

// Describes `error` (which must not be null).
ExceptionDescription describe_exception(std::exception_ptr error);

// The line printed on standard output for `d`.
QString exception_summary_line(const ExceptionDescription &d);

// Reports `error` as above and ends the process with exit status 1. Never returns.
[[noreturn]] void exception_hook(std::exception_ptr error);

// Installs exception_hook as the std::terminate handler, keeping the handler installed before:
// a terminate without an active exception is passed on to it.
void install_exception_hook();
