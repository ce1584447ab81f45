/*
 * Writes the frames it receives to a file as compact JSON, one object per line. logFrame takes the
 * object built by describe and adds the timing fields, while logChecksumError builds its own
 * object. Both pass through write, which does nothing while the file is not open, so logging
 * before or without open has no effect.
 */
#include "WireLog.h"

#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"

#include <QJsonDocument>

#include <cmath>

namespace {

// Integers stay integers, and a NaN or infinite double becomes JSON null because JSON cannot hold
// those numbers.
QJsonValue jsonNumber(const Number &n)
{
    if (const auto *i = std::get_if<qint64>(&n))
        return QJsonValue(*i);
    const double d = std::get<double>(n);
    return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
}

} // namespace

bool WireLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = QStringLiteral("cannot write the wire log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

QJsonObject WireLog::describe(const FrameScanner::Frame &frame)
{
    QJsonObject o;
    // The hex is rebuilt by build_frame from the class, id and payload, not copied from the bytes
    // that came in.
    o.insert(QStringLiteral("hex"),
             QString::fromLatin1(build_frame(frame.msgClass, frame.msgId, frame.payload).toHex().toUpper()));
    o.insert(QStringLiteral("class"), frame.msgClass);
    o.insert(QStringLiteral("id"), frame.msgId);

    const QByteArray &p = frame.payload;
    const auto badLength = [&o] { o.insert(QStringLiteral("bad_length"), true); };
    QString name = QStringLiteral("unknown");
    if (frame.msgClass == CLASS_COMMAND) {
        switch (frame.msgId) {
        case SET_CONFIG:
        case GET_CONFIG: {
            name = frame.msgId == SET_CONFIG ? QStringLiteral("SET_CONFIG") : QStringLiteral("GET_CONFIG");
            const std::optional<ConfigCommandFields> fields = decode_config_command(frame.msgId, p);
            // An empty decode result is recorded as a wrong-length payload, and no payload fields
            // are added.
            if (!fields) {
                badLength();
                break;
            }
            o.insert(QStringLiteral("data_type"), fields->code);
            o.insert(QStringLiteral("config_index"), fields->config_index);
            // Only a decoded command that carries a value gets "value", so a GET_CONFIG line has
            // none.
            if (fields->value)
                o.insert(QStringLiteral("value"), jsonNumber(*fields->value));
            break;
        }
        case ENBL_STREAM:
            name = QStringLiteral("ENBL_STREAM");
            // The payload must be exactly one byte, and any non-zero byte counts as on: 0x02 is
            // logged as "on": true.
            if (p.size() != 1) {
                badLength();
                break;
            }
            o.insert(QStringLiteral("on"), p[0] != 0);
            break;
        case SAVE_CONFIG:
            name = QStringLiteral("SAVE_CONFIG");
            // This one-byte payload is only checked for length, and its content is not logged.
            if (p.size() != 1)
                badLength();
            break;
        // Other command ids, and every frame of another class, keep the name "unknown" with only
        // hex, class and id.
        default:
            break;
        }
    }
    o.insert(QStringLiteral("name"), name);
    return o;
}

void WireLog::logFrame(const FrameScanner::Frame &frame, qint64 tMs, qint64 framesSent)
{
    QJsonObject o = describe(frame);
    o.insert(QStringLiteral("t_ms"), tMs);
    o.insert(QStringLiteral("frames_sent"), framesSent);
    write(o);
}

void WireLog::logChecksumError(qint64 tMs, qint64 framesSent)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), QStringLiteral("checksum_error"));
    o.insert(QStringLiteral("t_ms"), tMs);
    o.insert(QStringLiteral("frames_sent"), framesSent);
    write(o);
}

void WireLog::write(const QJsonObject &object)
{
    if (!m_file.isOpen())
        return;
    m_file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    m_file.write("\n");
    // Flushing after each line lets a test read the file while the simulator is still running.
    m_file.flush();
}
