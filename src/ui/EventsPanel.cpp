/*
 * Turns one listing request into rows and a row into an interval for the form. listEvents reads
 * the interval through the callback and starts the fetcher, whose finished signal brings the
 * record to onFinished; that stores it and calls refill. The full list stays in memory and the
 * type and text filters only choose what refill shows, so changing a filter sends no new request.
 * Picking a flare emits intervalChosen, while picking a region or another event only changes the
 * hint line.
 */
#include "ui/EventsPanel.h"

#include "app/LogLine.h"
#include "events/EventFetcher.h"
#include "events/EventList.h"
#include "events/EventSettings.h"
#include "events/EventText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Names the widget and returns it with its own type, so that creating, naming and assigning fit in
// one expression; findChild and style sheets can then reach it by that name.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The instant is converted before it is formatted: 14:00 at UTC+2 shows as 12:00. An invalid
// instant shows as a dash.
QString shortUtc(const QDateTime &instant)
{
    return instant.isValid() ? instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

} // namespace

EventsPanel::EventsPanel(const IntervalSource &intervalSource, QWidget *parent)
    : QWidget(parent)
    , interval(intervalSource)
    , fetcher(new EventFetcher(this))
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    listButton = named(new QPushButton(QStringLiteral("List events")), "listEventsButton");
    listButton->setToolTip(QStringLiteral("Ask Helioviewer for the solar events of the interval on the form. The "
                                          "service tells the events active at one instant, so the interval is asked "
                                          "every events/queryStepMinutes (sys/zel.ini, default 30): events shorter "
                                          "than that can be missed."));
    top->addWidget(listButton);
    typeCombo = named(new QComboBox, "eventTypeCombo");
    // Each entry carries its type code as item data, which refill reads. The null string of this
    // first entry is what makes refill leave the type filter out.
    typeCombo->addItem(QStringLiteral("All types"), QString());
    typeCombo->addItem(QStringLiteral("Flares (FL)"), QStringLiteral("FL"));
    typeCombo->addItem(QStringLiteral("Active regions (AR)"), QStringLiteral("AR"));
    typeCombo->addItem(QStringLiteral("CMEs (CE)"), QStringLiteral("CE"));
    typeCombo->addItem(QStringLiteral("Coronal holes (CH)"), QStringLiteral("CH"));
    top->addWidget(typeCombo);
    layout->addLayout(top);
    filterEdit = named(new QLineEdit, "eventFilterEdit");
    filterEdit->setPlaceholderText(QStringLiteral("Filter: class, NOAA number, name..."));
    filterEdit->setClearButtonEnabled(true);
    layout->addWidget(filterEdit);
    list = named(new QTreeWidget, "eventsList");
    list->setColumnCount(5);
    list->setHeaderLabels({ QStringLiteral("Type"), QStringLiteral("Event"), QStringLiteral("Start (UTC)"),
        QStringLiteral("End (UTC)"), QStringLiteral("x, y (arcsec)") });
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list, 1);
    hintLabel = named(new QLabel(QStringLiteral("List the events of the interval on the form.")), "eventsHintLabel");
    hintLabel->setWordWrap(true);
    layout->addWidget(hintLabel);

    // Connected only after all widgets exist: adding the first entry to the combo box already
    // changes its current index, and refill would then run before the list is created.
    connect(listButton, &QPushButton::clicked, this, &EventsPanel::listEvents);
    connect(typeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &EventsPanel::refill);
    connect(filterEdit, &QLineEdit::textChanged, this, &EventsPanel::refill);
    connect(list, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentChanged(current); });
    connect(fetcher, &EventFetcher::logMessage, this, &EventsPanel::logLine);
    connect(fetcher, &EventFetcher::finished, this, &EventsPanel::onFinished);
}

EventRecord EventsPanel::recordFor(const QDateTime &startUtc, const QDateTime &endUtc) const
{
    // Both ends must match to the millisecond. A record of 00:00 to 06:00 is not returned for
    // 00:00 to 05:59, although it covers it.
    if (record.startUtc == startUtc.toUTC() && record.endUtc == endUtc.toUTC())
        return record;
    return EventRecord();
}

bool EventsPanel::isListing() const
{
    return fetcher->isRunning();
}

void EventsPanel::setBusy(bool busy)
{
    // Releasing the panel while a fetch still runs leaves the button disabled; onFinished enables
    // it then.
    listButton->setEnabled(!busy && !fetcher->isRunning());
}

void EventsPanel::listEvents()
{
    const QPair<QDateTime, QDateTime> span = interval();
    // Equal ends pass, so a single instant can be listed; only a reversed or invalid interval is
    // turned down.
    if (!span.first.isValid() || !span.second.isValid() || span.second < span.first) {
        hintLabel->setText(QStringLiteral("The interval on the form is not valid."));
        return;
    }
    // The button and the hint are set before the fetch, so that a finished signal raised inside it
    // would still have the last word on both.
    listButton->setEnabled(false);
    hintLabel->setText(
        QStringLiteral("Listing the events of %1 to %2 UTC...").arg(shortUtc(span.first), shortUtc(span.second)));
    fetcher->fetch(span.first, span.second, eventQueryStepMinutes() * 60);
}

void EventsPanel::onFinished(const EventRecord &finished)
{
    listButton->setEnabled(true);
    record = finished;
    listed = record.events();
    // The choice belonged to the earlier listing; cleared before refill, it marks no row of the
    // new one.
    chosenId.clear();
    // Where the ROI tool and "zel-cli acquire --event" look an id up.
    QString error;
    // A run without a single answer leaves the file of an earlier listing in place.
    if (record.answeredQueries() > 0)
        writeEventRecord(lastEventListingPath(), record, &error);
    refill();
    // The first number counts all listed events, not the rows left by the filters. Unanswered
    // queries show as the difference between the next two, as in "40 event(s) from 12 of 13
    // queries".
    hintLabel->setText(record.answeredQueries() == 0
            ? QStringLiteral("No answer from the service: no events (see the log).")
            : QStringLiteral("%1 event(s) from %2 of %3 queries. Select a flare to set the interval around it "
                             "(%4 min before and after).")
                  .arg(listed.size())
                  .arg(record.answeredQueries())
                  .arg(record.queries.size())
                  .arg(eventMarginMinutes()));
    emit listingFinished(record);
}

void EventsPanel::refill()
{
    EventFilter filter;
    const QString type = typeCombo->currentData().toString();
    if (!type.isEmpty())
        filter.types = QStringList { type };
    filter.text = filterEdit->text();
    // Clearing the list and setting the current item would emit currentItemChanged; for a chosen
    // flare onCurrentChanged would call refill again and send the interval once more.
    const QSignalBlocker blocker(list);
    list->clear();
    for (const SolarEvent &event : filteredEvents(listed, filter)) {
        // value(0) yields a default sighting when the event has none, where indexing an empty list
        // would be out of range.
        const EventSighting first = event.sightings.value(0);
        auto *item = new QTreeWidgetItem(list,
            { event.type, eventTitle(event), shortUtc(event.startUtc), shortUtc(event.endUtc),
                QStringLiteral("%1, %2").arg(first.x, 0, 'f', 0).arg(first.y, 0, 'f', 0) });
        // onCurrentChanged finds the event by this id, since row numbers do not match positions in
        // the unfiltered list.
        item->setData(0, Qt::UserRole, event.id);
        item->setToolTip(1, event.id);
        // A filter that hides the chosen flare does not forget it: the row is bold and current
        // again once the filter lets it through.
        if (event.id == chosenId) {
            QFont font = item->font(1);
            font.setBold(true);
            for (int column = 0; column < list->columnCount(); ++column)
                item->setFont(column, font);
            list->setCurrentItem(item);
        }
    }
}

void EventsPanel::onCurrentChanged(QTreeWidgetItem *current)
{
    if (!current)
        return;
    const SolarEvent *event = findEvent(listed, current->data(0, Qt::UserRole).toString());
    if (!event)
        return;
    // Regions, and the other non-flares below, return before chosenId is set, so an earlier flare
    // stays the chosen one and the form keeps its interval.
    if (event->isRegion()) {
        hintLabel->setText(QStringLiteral("%1: for an ROI on this region, open the ROI tool on a session of its "
                                          "interval and use \"ROI on this region\".")
                               .arg(eventTitle(*event)));
        return;
    }
    if (!event->isFlare()) {
        hintLabel->setText(QStringLiteral("%1, %2 to %3 UTC.")
                               .arg(eventTitle(*event), shortUtc(event->startUtc), shortUtc(event->endUtc)));
        return;
    }
    const int margin = eventMarginMinutes();
    chosenId = event->id;
    // With a margin of 20 minutes, a flare from 12:00 to 12:30 gives 11:40 to 12:50.
    const QDateTime start = event->startUtc.addSecs(-60 * margin);
    const QDateTime end = event->endUtc.addSecs(60 * margin);
    hintLabel->setText(QStringLiteral("%1: interval %2 to %3 UTC, its events marked on the frames.")
                           .arg(eventTitle(*event), shortUtc(start), shortUtc(end)));
    // The signal passes the id by reference; the copy stays unchanged even if a receiver causes
    // chosenId to be cleared.
    const QString id = chosenId;
    // Rebuilds the rows to show the new choice in bold. That deletes the item passed in as
    // current, so nothing below may use it.
    refill();
    emit intervalChosen(start, end, id);
}
