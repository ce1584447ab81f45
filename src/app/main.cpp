// zephlin: the desktop companion of the Zephlin sensor data logger.
#include "App.h"
#include "ZephlinApplication.h"
#include "common/ExceptionHook.h"
#include "common/FileSizeLimit.h"
#include "common/ResourcePath.h"
#include "link/ParameterRegistry.h"
#include "logs/PlotCatalogue.h"
#include "plot/PlotStyle.h"
#include "widgets/MessageBox.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#ifdef Q_OS_WIN
#include <shobjidl.h>
#endif

int main(int argc, char **argv)
{
    // The parameter registry and the plot catalogue come first: nothing runs without them.
    try {
        load_PARAMS();
        check_plot_catalogue();
    } catch (const ParameterFileError &error) {
        QApplication app(argc, argv);
        show_message_box(error.text());
        return 1;
    } catch (const PlotCatalogueError &error) {
        QApplication app(argc, argv);
        show_message_box(error.text());
        return 1;
    }

#ifdef Q_OS_WIN
    SetCurrentProcessExplicitAppUserModelID(L"kelvarro.zephlin.release.1.5");
#endif

    ZephlinApplication app(argc, argv);
    set_plot_defaults();
    // No start-up splash screen is shown on this platform, so there is none to close.
    register_resource_font(QStringLiteral("RobotoMono-Regular.ttf"));
    register_resource_font(QStringLiteral("Roboto-Regular.ttf"));
    install_exception_hook();
    // A batch export or a saved figure past a file size limit fails with its reason, not silently.
    report_file_size_limit_as_write_error();

    try {
        app.setStyleSheet(TextDialog::read_text(resource_path(QStringLiteral("stylesheet.qss"))));
    } catch (...) {
        exception_hook(std::current_exception());
    }

    App window;
    return app.exec();
}
