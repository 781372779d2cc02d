/*
 * Answers each request for a file or folder from its hook if one is installed, and from
 * QFileDialog otherwise. The two hooks are separate and shared by the whole process, so one stays
 * in force until it is replaced or emptied.
 */
#include "ui/FileDialog.h"

#include <QFileDialog>

#include <utility>

namespace {

FileDialog::OpenFileHook openFileHook;
FileDialog::DirectoryHook directoryHook;

} // namespace

QString FileDialog::getOpenFileName(
    QWidget *parent, const QString &caption, const QString &directory, const QString &filter)
{
    if (openFileHook)
        return openFileHook(caption, directory, filter);
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

void FileDialog::setOpenFileHook(OpenFileHook hook)
{
    openFileHook = std::move(hook);
}

QString FileDialog::getExistingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    if (directoryHook)
        return directoryHook(caption, directory);
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

void FileDialog::setDirectoryHook(DirectoryHook hook)
{
    directoryHook = std::move(hook);
}
