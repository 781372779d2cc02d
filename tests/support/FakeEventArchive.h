#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QPointF>
#include <QString>
#include <QVector>

struct FakeRequest;
struct FakeResponse;

// One record of the fake Heliophysics Event Knowledgebase.
struct FakeEvent {
    QString id; // kb_archivid
    QString type; // "FL", "AR", "CE", ...
    QString concept; // "Flare", "Active Region", "CME"
    QString frmName;
    QDateTime start;
    QDateTime peak; // invalid: no event_peaktime member
    QDateTime end;
    QPointF hpc; // helioprojective arcseconds at the event's own time (its peak, else its start)
    QString goesClass; // flares
    int noaa = 0; // regions, and flares inside one
    QString label; // empty: made as the service does from class or number

    QDateTime ownTime() const { return peak.isValid() ? peak : start; }

    static FakeEvent flare(const QString &id, const QDateTime &start, const QDateTime &peak, const QDateTime &end,
        const QPointF &hpc, const QString &goesClass, int noaa = 0);
    static FakeEvent region(
        const QString &id, const QDateTime &start, const QDateTime &end, const QPointF &hpc, int noaa);
    static FakeEvent cme(const QString &id, const QDateTime &start, const QDateTime &end, const QPointF &hpc);
};

// The events endpoint of the fake service ("/events/?startTime=T&sources=HEK&format=..."), answering the
// records whose own time range holds T, in the flat, tree (default) and simpletree formats, with hv_hpc_x/y
// rotated to T at the Howard et al. synodic rate (disk seen from the Earth, B0 taken as 0).
class FakeEventArchive {
public:
    void add(const FakeEvent &event);
    void clear();
    QVector<FakeEvent> events() const { return records; }
    // From now on every answer holds, besides its events, members no client can use (no id, no
    // times, a position as text that is no number, a number instead of an object).
    void setMalformedMembers(bool on);

    // Where the service says the event lies at T (arcseconds).
    static QPointF positionAt(const FakeEvent &event, const QDateTime &utc);
    // The member of one event in an answer for T.
    static QJsonObject member(const FakeEvent &event, const QDateTime &utc);

    // startTime as the server parsed it (invalid when malformed).
    FakeResponse answer(const FakeRequest &request, const QDateTime &startTime) const;

private:
    QVector<FakeEvent> records;
    bool malformed = false;
};
