#include "RoiPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

RoiPrompt::MessageHook &messageHook()
{
    static RoiPrompt::MessageHook hook;
    return hook;
}

RoiPrompt::DirectoryHook &directoryHook()
{
    static RoiPrompt::DirectoryHook hook;
    return hook;
}

} // namespace

void RoiPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    if (messageHook()) {
        messageHook()(Kind::Information, title, text);
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void RoiPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    if (messageHook()) {
        messageHook()(Kind::Warning, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

QString RoiPrompt::existingDirectory(QWidget *parent, const QString &caption, const QString &startDirectory)
{
    if (directoryHook())
        return directoryHook()(caption, startDirectory);
    return QFileDialog::getExistingDirectory(parent, caption, startDirectory, QFileDialog::ShowDirsOnly);
}

void RoiPrompt::setMessageHook(MessageHook hook)
{
    messageHook() = std::move(hook);
}

void RoiPrompt::setDirectoryHook(DirectoryHook hook)
{
    directoryHook() = std::move(hook);
}
