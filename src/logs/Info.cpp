/*
 * Builds an Info from a catalogue row by position. A missing field reads as empty, and the flags
 * are true only for exactly "TRUE".
 */
#include "Info.h"

Info Info::from_fields(const QStringList &fields)
{
    Info info;
    info.name = fields.value(0);
    info.description = fields.value(1);
    info.unit = fields.value(2);
    info.stream_field = fields.value(3);
    info.log_header = fields.value(4);
    info.log_field = fields.value(5);
    info.canPlotLive = fields.value(6) == QLatin1String("TRUE");
    info.isRaw = fields.value(7) == QLatin1String("TRUE");
    return info;
}
