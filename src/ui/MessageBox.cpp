/*
 * Routes message boxes through one function that either shows a real QMessageBox or answers at
 * once from state set beforehand. That state is global to the process, so a queued answer or the
 * recording switch stays in force for later callers until it is used up or switched off. It has no
 * lock, so the calls belong in the GUI thread.
 */
#include "ui/MessageBox.h"

namespace {

QMessageBox::StandardButton nextAnswer = QMessageBox::NoButton;
bool recording = false;
QList<MessageBox::Shown> shownBoxes;

} // namespace

QMessageBox::StandardButton MessageBox::warning(QWidget *parent, const QString &title, const QString &text)
{
    return show(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return show(parent, QMessageBox::Question, title, text, buttons, defaultButton);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    nextAnswer = answer;
}

void MessageBox::setRecording(bool enabled)
{
    recording = enabled;
    if (!enabled)
        shownBoxes.clear();
}

QList<MessageBox::Shown> MessageBox::takeShown()
{
    // Swapping with an empty list hands out the boxes and empties the store in one step.
    QList<Shown> boxes;
    boxes.swap(shownBoxes);
    return boxes;
}

QMessageBox::StandardButton MessageBox::show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (nextAnswer != QMessageBox::NoButton || recording) {
        if (recording)
            shownBoxes.append(Shown { icon, title, text, buttons });
        // A queued answer wins over the default button even while recording. It is cleared before
        // the return, so it serves one box; NoButton means that nothing is queued.
        const QMessageBox::StandardButton answer = nextAnswer != QMessageBox::NoButton ? nextAnswer : defaultButton;
        nextAnswer = QMessageBox::NoButton;
        return answer;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // Paths in a box are there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
