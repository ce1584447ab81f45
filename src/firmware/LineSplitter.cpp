/*
 * Buffers output bytes between calls and returns each line as soon as it is finished, keeping any
 * unfinished tail in m_pending until more bytes or flush arrive.
 */
#include "LineSplitter.h"

QStringList LineSplitter::append(const QByteArray &bytes)
{
    m_pending.append(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        lines.append(QString::fromUtf8(m_pending.constData() + start, end + 1 - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QString LineSplitter::flush()
{
    const QString rest = QString::fromUtf8(m_pending);
    m_pending.clear();
    return rest;
}
