/*
 * Maps plot colour names to QColor. A trimmed, lower-cased name is looked up in a fixed table
 * first. A name starting with '#' then goes to QColor's parser, and anything else gives an invalid
 * QColor.
 */
#include "PlotColour.h"

#include <array>
#include <utility>

namespace {
struct NamedColour
{
    const char *name;
    QRgb rgb;
};

// The web colour values, except the one-letter forms, which are the pure primaries.
constexpr std::array NAMED_COLOURS{
    NamedColour{"red", 0xff0000},     NamedColour{"green", 0x008000},   NamedColour{"blue", 0x0000ff},
    NamedColour{"black", 0x000000},   NamedColour{"gray", 0x808080},    NamedColour{"grey", 0x808080},
    NamedColour{"white", 0xffffff},   NamedColour{"yellow", 0xffff00},  NamedColour{"orange", 0xffa500},
    NamedColour{"cyan", 0x00ffff},    NamedColour{"magenta", 0xff00ff}, NamedColour{"r", 0xff0000},
    NamedColour{"g", 0x008000},       NamedColour{"b", 0x0000ff},       NamedColour{"k", 0x000000},
    NamedColour{"c", 0x00bfbf},       NamedColour{"m", 0xbf00bf},       NamedColour{"y", 0xbfbf00},
    NamedColour{"w", 0xffffff},
};
} // namespace

QColor plot_colour(const QString &name)
{
    // Trimming and lower-casing make " Red " and "RED" match "red"; hex digits are lower-cased
    // too, which the parser accepts.
    const QString key = name.trimmed().toLower();
    for (const NamedColour &c : NAMED_COLOURS)
        if (key == QLatin1String(c.name))
            return QColor::fromRgb(c.rgb);
    if (key.startsWith(QLatin1Char('#')))
        return QColor::fromString(key);
    return QColor();
}
