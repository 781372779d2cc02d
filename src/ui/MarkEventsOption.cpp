/*
 * Shows one checkbox whose state outlives the program: the constructor loads it from the settings
 * store, and a later change is written back at once, so there is no save step to call.
 */
#include "ui/MarkEventsOption.h"

#include <QCheckBox>
#include <QSettings>
#include <QVBoxLayout>

MarkEventsOption::MarkEventsOption(QWidget *parent)
    : QWidget(parent)
    , check(new QCheckBox(QStringLiteral("Mark events"), this))
{
    setObjectName(QStringLiteral("markEventsOption"));
    check->setObjectName(QStringLiteral("markEventsCheck"));
    check->setToolTip(QStringLiteral(
        "Draw a small ring and its class or NOAA number at every active solar event (flares, active regions, "
        "CMEs) on each timestamped frame. The events are listed before the session starts and kept in events.json "
        "in the session folder, so a resume or a re-render marks the same ones without asking again."));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(check);
    // Restored before the connect below, so loading does not write the value back. Without a
    // stored value the box starts unchecked.
    check->setChecked(QSettings().value(QStringLiteral("video/markEvents"), false).toBool());
    // toggled also fires when setChecked changes the state from code, so that is stored too;
    // setting the same state again emits nothing.
    connect(check, &QCheckBox::toggled, this,
        [](bool checked) { QSettings().setValue(QStringLiteral("video/markEvents"), checked); });
}

bool MarkEventsOption::isChecked() const
{
    return check->isChecked();
}

void MarkEventsOption::setChecked(bool checked)
{
    check->setChecked(checked);
}
