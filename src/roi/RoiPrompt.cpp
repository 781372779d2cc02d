/*
 * Shows the modal boxes and the folder dialog, unless a hook is installed for that kind of
 * question. Each public call looks at its hook first; a set hook gets the texts without the parent
 * widget, and its result stands in for the user's answer. The hooks are shared by the whole
 * process and stay until a setter replaces them, so a test that installs one should clear it
 * again.
 */
#include "roi/RoiPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// A function-local static is built on first use, so a hook can be installed even during the
// start-up of other static objects. The reference returned lets the setter assign to the same
// object the prompts read.
RoiPrompt::MessageHook &messageHook()
{
    static RoiPrompt::MessageHook hook;
    return hook;
}

RoiPrompt::SaveQuestionHook &saveQuestionHook()
{
    static RoiPrompt::SaveQuestionHook hook;
    return hook;
}

RoiPrompt::DirectoryHook &directoryHook()
{
    static RoiPrompt::DirectoryHook hook;
    return hook;
}

} // namespace

namespace {

// Paths in a box are there to be copied.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Blocks in a nested event loop until the box closes, so other events of the application are
    // still handled meanwhile.
    box.exec();
}

} // namespace

void RoiPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    if (messageHook()) {
        messageHook()(Kind::Information, title, text);
        return;
    }
    showBox(parent, QMessageBox::Information, title, text);
}

void RoiPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    if (messageHook()) {
        messageHook()(Kind::Warning, title, text);
        return;
    }
    showBox(parent, QMessageBox::Warning, title, text);
}

RoiPrompt::SaveChoice RoiPrompt::askToSave(QWidget *parent, const QString &title, const QString &text)
{
    if (saveQuestionHook())
        return saveQuestionHook()(title, text);
    QMessageBox box(
        QMessageBox::Question, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    // Anything but Save or Discard counts as Cancel. Escape and closing the window end there too,
    // so dismissing the question never discards changes.
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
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

void RoiPrompt::setSaveQuestionHook(SaveQuestionHook hook)
{
    saveQuestionHook() = std::move(hook);
}

void RoiPrompt::setDirectoryHook(DirectoryHook hook)
{
    directoryHook() = std::move(hook);
}
