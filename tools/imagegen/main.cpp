// zephlin-imagegen: draws the pictures of the calibration wizard into a folder:
// calibration_1.JPG .. calibration_6.JPG (the six resting orientations, 800 × 600, JPEG quality 90)
// , "red dot.svg" (the marker of the rotation step: a red dot on a figure-8, 96 × 64) and
// banner.jpg (the wordmark banner of the calibration report, 1200 × 240, JPEG quality 92).
//
//   zephlin-imagegen OUTPUT_DIR [--font FILE]
//
// The font defaults to Roboto-Regular.ttf in the resource directory beside the program.
#include "DevicePicture.h"
#include "calibration/CalibrationPictures.h"
#include "common/ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int JPEG_QUALITY = 90;

// A red dot in the middle of a faint figure-8: turn the device along such a path while sampling.
const char RED_DOT_SVG[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="96" height="64" viewBox="0 0 96 64">
  <path d="M48 32 C56 16 90 12 90 32 C90 52 56 48 48 32 C40 16 6 12 6 32 C6 52 40 48 48 32 Z"
        fill="none" stroke="#8a99ad" stroke-width="2.5" stroke-dasharray="5 4" stroke-linecap="round"/>
  <circle cx="48" cy="32" r="12" fill="#e53e3e" stroke="#9b2c2c" stroke-width="2"/>
  <circle cx="44.5" cy="28.5" r="3.5" fill="#feb2b2" opacity="0.8"/>
</svg>
)";

constexpr int BANNER_WIDTH = 1200;
constexpr int BANNER_HEIGHT = 240;
constexpr int BANNER_QUALITY = 92;

// The report banner: a navy strip with a small logger and its trace on the left, the "ZEPHLIN"
// wordmark underlined in blue, and a thin tag line.
QImage render_banner(const QFont &baseFont)
{
    QImage image(BANNER_WIDTH, BANNER_HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, BANNER_WIDTH, 0);
    background.setColorAt(0.0, QColor(0x16, 0x2c, 0x4a));
    background.setColorAt(1.0, QColor(0x1e, 0x3a, 0x5f));
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRect(0, 0, BANNER_WIDTH, BANNER_HEIGHT);
    p.setBrush(QColor(0x00, 0x6d, 0xfe));
    p.drawRect(0, BANNER_HEIGHT - 12, BANNER_WIDTH, 12);

    // The logger: a rounded body with a trace and a status light.
    const QRectF body(60, 50, 200, 130);
    p.setBrush(QColor(0x24, 0x4a, 0x78));
    p.setPen(QPen(QColor(0x00, 0x6d, 0xfe), 6));
    p.drawRoundedRect(body, 22, 22);
    QPainterPath trace;
    const QPointF points[] = {{85, 118}, {110, 118}, {125, 80}, {150, 152}, {170, 72}, {190, 138}, {205, 108}, {235, 108}};
    trace.moveTo(points[0]);
    for (const QPointF &pt : points)
        trace.lineTo(pt);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xad, 0xd1, 0xff), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(trace);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7c, 0xc2, 0x7c));
    p.drawEllipse(QPointF(238, 72), 9, 9);

    // The wordmark.
    QFont word = baseFont;
    word.setPixelSize(120);
    word.setBold(true);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    p.setFont(word);
    p.setPen(QColor(0xe8, 0xf1, 0xff));
    p.drawText(QPointF(310, 160), QStringLiteral("ZEPHLIN"));
    const double wordWidth = QFontMetricsF(word).horizontalAdvance(QStringLiteral("ZEPHLIN"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x6d, 0xfe));
    p.drawRect(QRectF(314, 178, wordWidth - 14, 8));

    QFont tag = baseFont;
    tag.setPixelSize(30);
    p.setFont(tag);
    p.setPen(QColor(0xad, 0xd1, 0xff));
    p.drawText(QRectF(0, 0, BANNER_WIDTH - 50, 170), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Sensor Data Logger"));
    p.end();
    return image;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "zephlin-imagegen: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = QCoreApplication::arguments().mid(1);
    QString fontPath = resource_path(QStringLiteral("Roboto-Regular.ttf"));
    if (const qsizetype i = args.indexOf(QStringLiteral("--font")); i >= 0) {
        if (i + 1 >= args.size())
            return fail(QStringLiteral("--font needs a file"));
        fontPath = args.at(i + 1);
        args.remove(i, 2);
    }
    if (args.size() != 1 || args.first().startsWith(QLatin1String("-"))) {
        std::fputs("Usage: zephlin-imagegen OUTPUT_DIR [--font FILE]\n", stderr);
        return 2;
    }
    const QDir out(args.first());
    if (!out.exists() && !QDir().mkpath(out.path()))
        return fail(QStringLiteral("cannot create %1").arg(out.path()));

    const int fontId = QFontDatabase::addApplicationFont(fontPath);
    if (fontId >= 0) {
        QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
        QGuiApplication::setFont(font);
    } else {
        std::fprintf(stderr, "zephlin-imagegen: %s not found, using the default font\n", qPrintable(fontPath));
    }

    for (int pose = 1; pose <= DevicePicture::POSE_COUNT; ++pose) {
        const QString path = out.filePath(orientation_picture(pose));
        const QImage image = DevicePicture(pose).render(QSize(WIDTH, HEIGHT));
        if (!image.save(path, "JPG", JPEG_QUALITY))
            return fail(QStringLiteral("cannot write %1").arg(path));
        std::printf("%s\n", qPrintable(path));
    }

    const QString dotPath = out.filePath(QString::fromLatin1(RED_DOT_PICTURE));
    QFile dot(dotPath);
    if (!dot.open(QIODevice::WriteOnly | QIODevice::Truncate) || dot.write(RED_DOT_SVG) < 0)
        return fail(QStringLiteral("cannot write %1").arg(dotPath));
    std::printf("%s\n", qPrintable(dotPath));

    const QString bannerPath = out.filePath(QString::fromLatin1(REPORT_BANNER_PICTURE));
    if (!render_banner(QGuiApplication::font()).save(bannerPath, "JPG", BANNER_QUALITY))
        return fail(QStringLiteral("cannot write %1").arg(bannerPath));
    std::printf("%s\n", qPrintable(bannerPath));
    return 0;
}
