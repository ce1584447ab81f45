#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

// Writes `bytes` to `path`, making the folders it needs, and returns the path.
QString write_test_file(const QString &path, const std::string &bytes);

// A file holding `bytes` in a fresh temporary folder, kept for the object's life.
class TempFile
{
public:
    explicit TempFile(const std::string &bytes, const QString &name = QStringLiteral("log.txt"));
    const QString &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
