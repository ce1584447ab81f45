#include "WireLog.h"

#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"

#include <QJsonDocument>

#include <cmath>

namespace {

quint16 u16At(const QByteArray &payload, int offset)
{
    return quint16((quint8(payload[offset]) << 8) | quint8(payload[offset + 1]));
}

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
            name = QStringLiteral("SET_CONFIG");
            if (p.size() != 8) {
                badLength();
                break;
            }
            o.insert(QStringLiteral("data_type"), u16At(p, 0));
            o.insert(QStringLiteral("config_index"), u16At(p, 2));
            if (u16At(p, 0) < data_format_map.size())
                o.insert(QStringLiteral("value"), jsonNumber(decode_value_field(u16At(p, 0), p.mid(4))));
            break;
        case GET_CONFIG:
            name = QStringLiteral("GET_CONFIG");
            if (p.size() != 4) {
                badLength();
                break;
            }
            o.insert(QStringLiteral("data_type"), u16At(p, 0));
            o.insert(QStringLiteral("config_index"), u16At(p, 2));
            break;
        case ENBL_STREAM:
            name = QStringLiteral("ENBL_STREAM");
            if (p.size() != 1) {
                badLength();
                break;
            }
            o.insert(QStringLiteral("on"), p[0] != 0);
            break;
        case SAVE_CONFIG:
            name = QStringLiteral("SAVE_CONFIG");
            if (p.size() != 1)
                badLength();
            break;
        default:
            break;
        }
    }
    o.insert(QStringLiteral("name"), name);
    return o;
}

void WireLog::logFrame(const FrameScanner::Frame &frame, qint64 tMs)
{
    QJsonObject o = describe(frame);
    o.insert(QStringLiteral("t_ms"), tMs);
    write(o);
}

void WireLog::logChecksumError(qint64 tMs)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), QStringLiteral("checksum_error"));
    o.insert(QStringLiteral("t_ms"), tMs);
    write(o);
}

void WireLog::write(const QJsonObject &object)
{
    if (!m_file.isOpen())
        return;
    m_file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    m_file.write("\n");
    m_file.flush();
}
