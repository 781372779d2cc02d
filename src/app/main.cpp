#include "DarkTheme.h"
#include "RuntimeSettings.h"

#include <QApplication>
#include <QLocale>

#ifdef ZEL_HAVE_MAIN_WINDOW
#include "MainWindow.h"
#else
#include <QLabel>
#endif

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
#ifdef ZEL_HAVE_MAIN_WINDOW
        auto window = std::make_unique<MainWindow>();
        window->reportStartupProblem(layoutProblem);
#else
        auto window = std::make_unique<QLabel>(
            QStringLiteral("Zel %1\nThe main window is not built yet.").arg(QCoreApplication::applicationVersion()));
        window->setAlignment(Qt::AlignCenter);
        window->resize(480, 200);
        window->setWindowTitle(QStringLiteral("Zel"));
        if (!layoutProblem.isEmpty())
            window->setText(window->text() + QLatin1Char('\n') + layoutProblem);
#endif
        window->show();
        exitCode = app->exec();
    }
    app.reset();
    return exitCode;
}
