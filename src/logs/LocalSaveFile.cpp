#include "LocalSaveFile.h"

#include "logs/LocalPath.h"

#include <QRandomGenerator>
#include <QSaveFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

LocalSaveFile::LocalSaveFile(const QString &path)
    : m_path(path)
{
}

LocalSaveFile::~LocalSaveFile()
{
    cancel();
}

bool LocalSaveFile::open()
{
    if (!is_raw_path(m_path)) {
        m_save = std::make_unique<QSaveFile>(m_path);
        if (m_save->open(QIODevice::WriteOnly))
            return true;
        m_error = m_save->errorString();
        m_save.reset();
        return false;
    }
#ifdef Q_OS_WIN
    m_error = QStringLiteral("the name cannot be spelled on this system");
    return false;
#else
    const QByteArray target = local_path_bytes(m_path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(QRandomGenerator::global()->generate()));
        const QByteArray temporary = target + suffix;
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            m_error = local_error_text(errno);
            return false;
        }
        if (!m_raw.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            m_error = m_raw.errorString();
            ::close(fd);
            ::unlink(temporary.constData());
            return false;
        }
        m_rawTemporary = temporary;
        return true;
    }
    m_error = local_error_text(EEXIST);
    return false;
#endif
}

bool LocalSaveFile::write(const char *data, qint64 size)
{
    QFileDevice *file = m_save ? static_cast<QFileDevice *>(m_save.get()) : &m_raw;
    if (file->write(data, size) == size)
        return true;
    m_error = file->errorString();
    return false;
}

bool LocalSaveFile::commit()
{
    if (m_save) {
        const bool committed = m_save->commit();
        if (!committed)
            m_error = m_save->errorString();
        m_save.reset();
        return committed;
    }
#ifndef Q_OS_WIN
    if (m_raw.isOpen()) {
        bool written = m_raw.flush();
        if (!written)
            m_error = m_raw.errorString();
        if (written && ::fsync(m_raw.handle()) != 0) {
            m_error = local_error_text(errno);
            written = false;
        }
        m_raw.close();
        if (written && ::rename(m_rawTemporary.constData(), local_path_bytes(m_path).constData()) != 0) {
            m_error = local_error_text(errno);
            written = false;
        }
        if (!written)
            ::unlink(m_rawTemporary.constData());
        m_rawTemporary.clear();
        return written;
    }
#endif
    return false;
}

void LocalSaveFile::cancel()
{
    if (m_save) {
        m_save->cancelWriting();
        m_save.reset();
    }
#ifndef Q_OS_WIN
    if (m_raw.isOpen()) {
        m_raw.close();
        ::unlink(m_rawTemporary.constData());
        m_rawTemporary.clear();
    }
#endif
}
