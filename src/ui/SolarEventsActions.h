#pragma once

#include "events/EventRecord.h"
#include "ui/EventsPanel.h"

#include <QObject>

class MarkEventsOption;
class QDockWidget;
class QMainWindow;
class QMenu;
struct LogLine;

// The window's solar events: the Events dock over the form's interval and the "Mark events" option of the
// Video tab, and the events a session that marks them starts with.
class SolarEventsActions : public QObject {
    Q_OBJECT

public:
    SolarEventsActions(QMainWindow *window, const EventsPanel::IntervalSource &interval, QObject *parent);

    QWidget *optionWidget() const;
    QDockWidget *dock() const { return eventsDock; }
    EventsPanel *panel() const { return eventsPanel; }
    void addToMenu(QMenu *menu);
    bool markEvents() const;
    // The events of the interval for a session that marks them: the panel's listing when it covers the
    // interval, else listed now while a local event loop runs (each query is bounded by curl's limits).
    EventRecord recordFor(const QDateTime &startUtc, const QDateTime &endUtc);
    void setRunning(bool running);

signals:
    void logLine(const LogLine &line);
    void intervalChosen(const QDateTime &startUtc, const QDateTime &endUtc);

private:
    QDockWidget *eventsDock;
    EventsPanel *eventsPanel;
    MarkEventsOption *option;
};
