/*
 * Prepares folders and settings, then shows the main window and runs the event loop. The layout
 * step comes before the window exists, so its problem text is kept and handed over later.
 */
#include "app/RuntimeFolders.h"
#include "app/RuntimeSettings.h"
#include "ui/DarkTheme.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QLocale>

#include <memory>

int main(int argc, char *argv[])
{
    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavoline"));
    QCoreApplication::setApplicationName(QStringLiteral("Zel"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.0.1"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::AnyCountry));

    const QString layoutProblem = ensureRuntimeLayout();
    applyDarkTheme(*app);

    int exitCode = 0;
    {
        // This scope destroys the window before app.reset(), since widgets must not outlive the
        // QApplication.
        auto window = std::make_unique<MainWindow>();
        window->reportStartupNote(runtimeFoldersNote(runtimeFolders()));
        window->reportStartupProblem(layoutProblem);
        window->show();
        exitCode = app->exec();
    }
    app.reset();
    return exitCode;
}
