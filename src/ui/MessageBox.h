#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every modal box of the window goes through here, so a test can answer a box instead of a user:
// with an answer queued (or recording switched on) no box is shown and the call returns at once.
class MessageBox {
public:
    struct Shown {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::Yes);

    // The next box returns this answer without being shown.
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // While recording, boxes are not shown: each is recorded and answered with its default button.
    static void setRecording(bool enabled);
    static QList<Shown> takeShown();

private:
    static QMessageBox::StandardButton show(QWidget *parent, QMessageBox::Icon icon, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
};
