#pragma once

#include "common/ResourcePath.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

// Pictures of windows, for looking at them as a user would (widget tests only). With
// ZEPHLIN_SCREENSHOT_DIR naming a folder, save_screenshot() saves `widget` there as `name`, making
// the folder when needed; without it nothing is saved.
inline QString screenshot_folder()
{
    return qEnvironmentVariable("ZEPHLIN_SCREENSHOT_DIR");
}

inline bool save_screenshot(QWidget &widget, const QString &name)
{
    const QString dir = screenshot_folder();
    if (dir.isEmpty())
        return false;
    QDir().mkpath(dir);
    return widget.grab().save(QDir(dir).filePath(name));
}

// While it lives, the whole application looks as start-up makes it: the program's two fonts and
// its style sheet.
class ProgramLook
{
public:
    ProgramLook()
    {
        register_resource_font(QStringLiteral("RobotoMono-Regular.ttf"));
        register_resource_font(QStringLiteral("Roboto-Regular.ttf"));
        qApp->setStyleSheet(TextDialog::read_text(resource_path(QStringLiteral("stylesheet.qss"))));
    }
    ~ProgramLook() { qApp->setStyleSheet(QString()); }
    ProgramLook(const ProgramLook &) = delete;
    ProgramLook &operator=(const ProgramLook &) = delete;
};
