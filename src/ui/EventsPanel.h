#pragma once

#include "events/EventRecord.h"
#include "events/SolarEvent.h"

#include <QDateTime>
#include <QVector>
#include <QWidget>

#include <functional>

class EventFetcher;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct LogLine;

// The solar events of the form's interval: listed on request, filtered by type and text. Selecting a
// flare asks for the interval around it (its start less the margin to its end plus the margin); a
// region points to the ROI tool, whose "ROI on this region" makes the ROI.
class EventsPanel : public QWidget {
    Q_OBJECT

public:
    using IntervalSource = std::function<QPair<QDateTime, QDateTime>()>;
    EventsPanel(const IntervalSource &interval, QWidget *parent);

    // The last listing, when it covers exactly this interval; else an empty record.
    EventRecord recordFor(const QDateTime &startUtc, const QDateTime &endUtc) const;
    const QVector<SolarEvent> &events() const { return listed; }
    bool isListing() const;
    void setBusy(bool busy); // an acquisition runs: no listing meanwhile

public slots:
    void listEvents();

signals:
    void logLine(const LogLine &line);
    // A flare was chosen: the form takes this interval, and the frames mark the events.
    void intervalChosen(const QDateTime &startUtc, const QDateTime &endUtc, const QString &eventId);
    void listingFinished(const EventRecord &record);

private:
    void onFinished(const EventRecord &record);
    void refill();
    void onCurrentChanged(QTreeWidgetItem *current);

    IntervalSource interval;
    EventFetcher *fetcher;
    EventRecord record;
    QVector<SolarEvent> listed;
    QString chosenId;
    QPushButton *listButton;
    QComboBox *typeCombo;
    QLineEdit *filterEdit;
    QTreeWidget *list;
    QLabel *hintLabel;
};
