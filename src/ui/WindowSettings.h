#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class MainWindowUi;
class QMainWindow;

// The main window's persisted state: the form's values, the layout and the checked datasources live in the
// user's native store, with first-run values for some keys from sys/zel.ini.
class WindowSettings {
public:
    // What loading restored beyond the form's own values.
    struct Restored {
        bool geometry = false;
        bool windowState = false;
        QSet<int> selectedIds;
        int currentId = -1;
    };

    static Restored load(MainWindowUi &form, QMainWindow *window);
    static void save(const MainWindowUi &form, const QMainWindow *window, const QStringList &selectedIds);

    // Seconds per session step measured in the last session, for the duration estimate; 0 when none was.
    static double secondsPerLookup();
    static void setSecondsPerLookup(double seconds);

    static QString lastVideoDirectory();
    static void setLastVideoDirectory(const QString &directory);
};
