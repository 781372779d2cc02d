/*
 * Remembers a typed whole number outside the range while Qt repairs the text, and emits it once
 * the edit has finished.
 */
#include "ui/BoundedSpinBox.h"

#include <QLineEdit>

BoundedSpinBox::BoundedSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    connect(this, &QSpinBox::editingFinished, this, &BoundedSpinBox::reportRefused);
}

void BoundedSpinBox::fixup(QString &input) const
{
    QString number = input;
    if (!prefix().isEmpty() && number.startsWith(prefix()))
        number.remove(0, prefix().size());
    if (!suffix().isEmpty() && number.endsWith(suffix()))
        number.chop(suffix().size());
    bool ok = false;
    const qlonglong typed = number.trimmed().toLongLong(&ok);
    if (ok && (typed < minimum() || typed > maximum()))
        refused = typed;
    QSpinBox::fixup(input);
}

void BoundedSpinBox::reportRefused()
{
    if (!refused)
        return;
    const qlonglong typed = *refused;
    // Cleared before the signal, so a slot that finishes another edit can't report the same number
    // twice.
    refused.reset();
    emit outOfRange(typed);
}
