/*
 * Hands a dialog to the installed hook, or runs its own exec() when none is set.
 */
#include "ui/DialogRunner.h"

#include <QDialog>

#include <utility>

namespace {

DialogRunner::Hook dialogHook;

} // namespace

int DialogRunner::exec(QDialog *dialog)
{
    if (dialogHook)
        return dialogHook(dialog);
    return dialog->exec();
}

void DialogRunner::setHook(Hook hook)
{
    dialogHook = std::move(hook);
}
