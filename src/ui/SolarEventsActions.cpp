/*
 * Connects the Events dock and the option for marking events with the main window, and supplies
 * the events for a session. An interval chosen in the panel ticks the option and is passed on as a
 * signal. recordFor answers from the panel's listing if it can, and otherwise fetches while its
 * caller waits.
 */
#include "ui/SolarEventsActions.h"

#include "app/LogLine.h"
#include "events/EventFetcher.h"
#include "events/EventSettings.h"
#include "ui/MarkEventsOption.h"

#include <QDockWidget>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>

// Members are initialised in the order of their declaration, so eventsDock must stay declared
// before eventsPanel, which takes it as parent.
SolarEventsActions::SolarEventsActions(
    QMainWindow *window, const EventsPanel::IntervalSource &interval, QObject *parent)
    : QObject(parent)
    , eventsDock(new QDockWidget(QStringLiteral("Events"), window))
    , eventsPanel(new EventsPanel(interval, eventsDock))
    , option(new MarkEventsOption(nullptr))
{
    eventsDock->setObjectName(QStringLiteral("eventsDock"));
    eventsDock->setWidget(eventsPanel);
    window->addDockWidget(Qt::RightDockWidgetArea, eventsDock);
    // A tab beside the datasource details: the form keeps its height, the details stay in front.
    if (auto *details = window->findChild<QDockWidget *>(QStringLiteral("infoDockWidget"))) {
        // The dock tabified last comes to the front, hence the raise that follows.
        window->tabifyDockWidget(details, eventsDock);
        details->raise();
    }
    connect(eventsPanel, &EventsPanel::logLine, this, &SolarEventsActions::logLine);
    connect(eventsPanel, &EventsPanel::intervalChosen, this,
        [this](const QDateTime &start, const QDateTime &end, const QString &) {
            // A chosen flare is what the session is about: its frames show it.
            option->setChecked(true);
            // Emitted after the option is ticked, so a receiver that asks markEvents already gets
            // true.
            emit intervalChosen(start, end);
        });
}

QWidget *SolarEventsActions::optionWidget() const
{
    return option;
}

void SolarEventsActions::addToMenu(QMenu *menu)
{
    QAction *toggle = eventsDock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actionEventsPanel"));
    toggle->setText(QStringLiteral("Events panel"));
    menu->addAction(toggle);
}

bool SolarEventsActions::markEvents() const
{
    return option->isChecked();
}

EventRecord SolarEventsActions::recordFor(const QDateTime &startUtc, const QDateTime &endUtc)
{
    const EventRecord listed = eventsPanel->recordFor(startUtc, endUtc);
    if (!listed.isEmpty())
        return listed;
    EventFetcher fetcher(nullptr);
    EventRecord record;
    QEventLoop loop;
    connect(&fetcher, &EventFetcher::logMessage, this, &SolarEventsActions::logLine);
    // The lambda writes to locals by reference, which holds because fetcher and loop end with this
    // call.
    connect(&fetcher, &EventFetcher::finished, &loop, [&](const EventRecord &finished) {
        record = finished;
        loop.quit();
    });
    // The connections have to exist by now, as the fetch may finish within this call. The loop is
    // then skipped: a quit before exec has no effect, and exec would wait for a signal already
    // gone. The step is passed in seconds, so 10 minutes become 600.
    fetcher.fetch(startUtc, endUtc, eventQueryStepMinutes() * 60);
    if (fetcher.isRunning())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return record;
}

void SolarEventsActions::setRunning(bool running)
{
    // Panel and option are locked together, so the choice stays as it was while a session runs.
    eventsPanel->setBusy(running);
    option->setEnabled(!running);
}
