#pragma once

#include <QMetaType>
#include <QString>

// One piece of output of the flashing sequence for the dialog. A record with neither flag set is a
// plain line of output; `is_error` / `is_successful` mark the final verdict.
struct CommandLineStream
{
    QString message;
    int result_code = -1;          // never set to another value and never read
    bool command_finished = false; // never set to another value and never read
    bool is_error = false;
    bool is_successful = false;

    static CommandLineStream line(const QString &text) { return {text}; }
    static CommandLineStream error(const QString &text) { return {text, -1, false, true, false}; }
    static CommandLineStream success(const QString &text) { return {text, -1, false, false, true}; }

    bool is_plain() const { return !is_error && !is_successful; }
    bool operator==(const CommandLineStream &) const = default;
};

Q_DECLARE_METATYPE(CommandLineStream)
