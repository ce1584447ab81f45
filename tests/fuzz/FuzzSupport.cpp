/*
 * Implements the shared fuzz helpers: failing loudly, formatting doubles and bytes for messages, a
 * per-process temporary folder with a file writer, and one-time loading of the registry and
 * silencing of diagnostics. FUZZ_CHECK builds a FuzzFailure whose destructor calls fuzz_failure,
 * so the streamed text is complete before the abort. Function-local statics make each setup run
 * only on its first call.
 */
#include "FuzzSupport.h"

#include "common/Diagnostics.h"
#include "link/ParameterRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <memory>

void fuzz_failure(const std::string &what)
{
    // Flushed before abort, which runs no destructors or exit handlers.
    std::cerr << "\n==== fuzz check failed ====\n" << what << "\n" << std::flush;
    std::abort();
}

FuzzFailure::FuzzFailure(const char *file, int line, const char *condition)
{
    m_text << file << ":" << line << ": " << condition << "\n";
}

// Runs at the end of the FUZZ_CHECK statement, after every streamed operand has been appended.
FuzzFailure::~FuzzFailure()
{
    fuzz_failure(m_text.str());
}

std::string describe(double value)
{
    char text[64];
    // to_chars with no format gives the shortest text that reads back to the same double.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    char bits[32];
    std::snprintf(bits, sizeof bits, " (0x%016llx)", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
    return std::string(text, end) + bits;
}

std::string describe(std::string_view bytes, std::size_t limit)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Escaping backslash and quote keeps the quoted output unambiguous.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            char escaped[8];
            // A byte such as 0x0a becomes the four characters \x0a.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    out += '"';
    if (bytes.size() > limit)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

const QString &fuzz_folder()
{
    // QTemporaryDir removes its folder when this static is destroyed at exit.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto made = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("zephlin-fuzz-XXXXXX")));
        if (!made->isValid())
            fuzz_failure("cannot make a temporary folder: " + made->errorString().toStdString());
        return made;
    }();
    // Kept static so the returned reference stays valid.
    static const QString path = dir->path();
    return path;
}

QString write_fuzz_file(const QString &name, std::string_view bytes)
{
    const QString path = QDir(fuzz_folder()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzz_failure("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        fuzz_failure("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    return path;
}

void load_fuzz_registry()
{
    static const bool loaded = [] {
        try {
            load_PARAMS();
        } catch (const ParameterFileError &error) {
            fuzz_failure(error.text().toStdString());
        }
        return true;
    }();
    (void)loaded;
}

void silence_diagnostics()
{
    static const bool silenced = [] {
        // An empty sink drops every diagnostic line.
        set_diagnostic_sink([](const QString &) {});
        return true;
    }();
    (void)silenced;
}
