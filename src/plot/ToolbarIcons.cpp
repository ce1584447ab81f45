/*
 * Builds each toolbar icon from an SVG body. drawing picks the body, toolbar_icon wraps it in a
 * shared <svg> element whose stroke is the placeholder STROKE, and render substitutes a real
 * colour and rasterises the result. Each icon gets pixmaps at 24 and 48 pixels, in one colour for
 * the normal state and another for the disabled state.
 */
#include "ToolbarIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <string_view>

namespace {

// 24 x 24 outline drawings; every one is wrapped in the same <svg> element.
constexpr std::string_view HOME = R"(<path d="M3 11.5 12 4l9 7.5"/><path d="M5.5 9.7V20H10v-5.5h4V20h4.5V9.7"/>)";
constexpr std::string_view BACK = R"(<path d="M20 12H5"/><path d="M11 6l-6 6 6 6"/>)";
constexpr std::string_view FORWARD = R"(<path d="M4 12h15"/><path d="M13 6l6 6-6 6"/>)";
constexpr std::string_view PAN =
    R"(<path d="M12 3v18M3 12h18"/><path d="M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3"/>)";
constexpr std::string_view ZOOM =
    R"(<circle cx="10" cy="10" r="6.2"/><path d="M14.6 14.6 21 21"/><path d="M7.2 7.5h5.6v5H7.2z" stroke-width="1.2" stroke-dasharray="1.6 1.2"/>)";
constexpr std::string_view SUBPLOTS =
    R"(<rect x="3" y="3" width="18" height="18" rx="1.5"/><path d="M3 9h18M9 9v12" stroke-dasharray="2 1.6"/><path d="M12.5 13h5.5M12.5 16.5h4"/>)";
constexpr std::string_view CUSTOMIZE =
    R"(<path d="M3 20V4M3 20h18"/><path d="M6 16l4-5 3 3 5-7"/><path d="M14.5 20.5l1-3.5 5.2-5.2 2.5 2.5-5.2 5.2z" fill="#ffffff"/>)";
constexpr std::string_view SAVE =
    R"(<path d="M4 4h12.5L20 7.5V20H4z"/><path d="M8 4v5h7V4"/><rect x="7" y="13" width="10" height="7"/>)";

std::string_view drawing(ToolbarIcon which)
{
    switch (which) {
    case ToolbarIcon::Home:
        return HOME;
    case ToolbarIcon::Back:
        return BACK;
    case ToolbarIcon::Forward:
        return FORWARD;
    case ToolbarIcon::Pan:
        return PAN;
    case ToolbarIcon::Zoom:
        return ZOOM;
    case ToolbarIcon::Subplots:
        return SUBPLOTS;
    case ToolbarIcon::Customize:
        return CUSTOMIZE;
    case ToolbarIcon::Save:
        return SAVE;
    }
    // This is reached only for a value outside the enumeration, and the icon then has an empty
    // body.
    return {};
}

QPixmap render(const QByteArray &svg, int side, const QColor &stroke)
{
    QByteArray coloured = svg;
    // QColor::name() gives "#rrggbb", which the SVG takes as its stroke colour. Only the STROKE
    // placeholder is replaced; colours written inside the bodies stay as they are.
    coloured.replace("STROKE", stroke.name().toLatin1());
    QSvgRenderer renderer(coloured);
    QPixmap pixmap(side, side);
    // The pixmap is filled transparent first so that areas the drawing leaves untouched stay
    // clear. The renderer scales the 24-unit view box to `side` pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

} // namespace

QIcon toolbar_icon(ToolbarIcon which)
{
    const std::string_view body = drawing(which);
    const QByteArray svg = QByteArrayLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" )"
                                             R"(fill="none" stroke="STROKE" stroke-width="1.7" )"
                                             R"(stroke-linecap="round" stroke-linejoin="round">)")
                           + QByteArray(body.data(), qsizetype(body.size())) + QByteArrayLiteral("</svg>");
    QIcon icon;
    // Two sizes let QIcon pick the closer pixmap instead of scaling a single one.
    for (int side : {24, 48}) {
        icon.addPixmap(render(svg, side, QColor(0x1E, 0x1F, 0x22)), QIcon::Normal);
        icon.addPixmap(render(svg, side, QColor(0xA0, 0xA3, 0xA8)), QIcon::Disabled);
    }
    return icon;
}
