/*
 * Fills a drop-down menu with the regions and flares of the current session and turns the chosen
 * one into an ROI. The session folder and the datasource come from two callbacks asked at the
 * moment of use, so the button holds no copy that could go stale. Opening the menu runs fillMenu,
 * a click on an entry runs chooseEvent with that event's id, and the result leaves as roiMade, or
 * as problem with a text for the user.
 */
#include "roi/EventRoiButton.h"

#include "events/EventList.h"
#include "events/EventSettings.h"
#include "events/EventText.h"
#include "roi/EventRoi.h"
#include "roi/LoadedSession.h"
#include "roi/SessionSource.h"

#include <QMenu>

EventRoiButton::EventRoiButton(const SessionOf &session, const SourceOf &source, QWidget *parent)
    : QPushButton(QStringLiteral("ROI on this region"), parent)
    , sessionDirectory(session)
    , currentSource(source)
    , eventMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("roiOnRegionButton"));
    eventMenu->setObjectName(QStringLiteral("roiOnRegionMenu"));
    setToolTip(QStringLiteral("An ROI centred on an active region (or a flare) of the session's events.json, or of "
                              "the last events listing, where it lies on the first frame; it follows solar rotation "
                              "and is named after the event."));
    setMenu(eventMenu);
    connect(eventMenu, &QMenu::aboutToShow, this, &EventRoiButton::fillMenu);
}

void EventRoiButton::fillMenu()
{
    // The menu is rebuilt at each opening; clearing it deletes the old actions together with their
    // connections.
    eventMenu->clear();
    QVector<SolarEvent> events;
    QString origin;
    QString error;
    // The empty folder is tested first, so availableEvents is not called without a session.
    if (sessionDirectory().isEmpty() || !Roi::availableEvents(sessionDirectory(), &events, &origin, &error)) {
        eventMenu->addAction(QStringLiteral("No events: mark them in the session or list them first"))
            ->setEnabled(false);
        return;
    }
    // Regions first: they are what an ROI follows for days.
    std::stable_sort(events.begin(), events.end(),
        [](const SolarEvent &a, const SolarEvent &b) { return a.isRegion() && !b.isRegion(); });
    for (const SolarEvent &event : events) {
        if (!event.isRegion() && !event.isFlare())
            continue;
        // The lambda needs its own copy of the id: the events vector is gone by the time an entry
        // is clicked.
        const QString id = event.id;
        QAction *action = eventMenu->addAction(QStringLiteral("%1  (%2)").arg(eventRoiName(event), event.type));
        action->setToolTip(id);
        connect(action, &QAction::triggered, this, [this, id] {
            QString problemText;
            if (!chooseEvent(id, &problemText))
                emit problem(problemText);
        });
    }
    if (eventMenu->isEmpty())
        eventMenu->addAction(QStringLiteral("No region or flare among the events"))->setEnabled(false);
}

bool EventRoiButton::chooseEvent(const QString &eventId, QString *error)
{
    // Asked again at the click, since the datasource may have changed or vanished while the menu
    // was open.
    const SessionSource *source = currentSource();
    if (!source) {
        *error = QStringLiteral("Open a session with frames first.");
        return false;
    }
    LoadedSession session;
    session.directory = sessionDirectory();
    session.sources = { *source };
    QVector<RoiDefinition> rois;
    if (!Roi::addEventRois(session, 0, { eventId }, std::nullopt, &rois, error))
        return false;
    // constFirst needs a non-empty list, so a true result above has to mean that an ROI was
    // appended.
    emit roiMade(rois.constFirst());
    return true;
}
