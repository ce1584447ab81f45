#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

// The stand-in programmer copied as "bossac" into a temporary directory (made executable there),
// with its run log in the same directory. The environment variables steer its script.
class FakeProgrammer
{
public:
    FakeProgrammer()
    {
        // The source folder as the build knows it: __FILE__ is relative when the compiler cache
        // rewrites paths, and the tests do not run in the folder it is relative to.
        const QString source = QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR)).absoluteFilePath(QStringLiteral("fake-bossac"));
        m_ok = m_dir.isValid() && QFile::copy(source, path())
            && QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile image(imagePath());
        m_ok = m_ok && image.open(QIODevice::WriteOnly) && image.write(QByteArray(1024, '\x5A')) == 1024;
        qputenv("FAKE_BOSSAC_LOG", logPath().toLocal8Bit());
        qputenv("FAKE_BOSSAC_PIDFILE", m_dir.filePath(QStringLiteral("pid")).toLocal8Bit());
        qunsetenv("FAKE_BOSSAC_SCRIPT");
        qunsetenv("FAKE_BOSSAC_SUCCESS_PORT");
    }
    ~FakeProgrammer()
    {
        for (const char *name : {"FAKE_BOSSAC_LOG", "FAKE_BOSSAC_PIDFILE", "FAKE_BOSSAC_SCRIPT", "FAKE_BOSSAC_SUCCESS_PORT"})
            qunsetenv(name);
    }

    bool ok() const { return m_ok; }
    QString dir() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("bossac")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("runs.log")); }
    // A small firmware image beside the programmer.
    QString imagePath() const { return m_dir.filePath(QStringLiteral("zephlin-1.6.0.bin")); }
    // Writes an image of `bytes` bytes named `name` beside the programmer; its path, or "" when it
    // could not be written.
    QString writeImage(const QString &name, qint64 bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile image(path);
        if (!image.open(QIODevice::WriteOnly) || image.write(QByteArray(bytes, '\x5A')) != bytes)
            return {};
        return path;
    }

    // One argument list per run, in the order of the runs.
    QList<QStringList> runs() const
    {
        QFile log(logPath());
        QList<QStringList> out;
        if (!log.open(QIODevice::ReadOnly))
            return out;
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            out.append(line.split(QLatin1Char('\t')));
        return out;
    }
    qint64 lastPid() const
    {
        QFile file(m_dir.filePath(QStringLiteral("pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
