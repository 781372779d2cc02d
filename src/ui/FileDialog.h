#pragma once

#include <QString>

#include <functional>

class QWidget;

// The window's file picker. A test installs a hook that answers in place of the user, so no test waits on a
// real dialog.
class FileDialog {
public:
    using OpenFileHook
        = std::function<QString(const QString &caption, const QString &directory, const QString &filter)>;

    // The chosen file, or an empty text when canceled.
    static QString getOpenFileName(
        QWidget *parent, const QString &caption, const QString &directory, const QString &filter);

    // An empty hook restores the real dialog.
    static void setOpenFileHook(OpenFileHook hook);

    using DirectoryHook = std::function<QString(const QString &caption, const QString &directory)>;
    // The chosen folder, or an empty text when canceled.
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &directory);
    static void setDirectoryHook(DirectoryHook hook);
};
