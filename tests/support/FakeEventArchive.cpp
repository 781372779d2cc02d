/*
 * Plays the events endpoint from a list of records kept in memory. answer() checks the parameters,
 * picks the records whose time range holds the requested instant and has member() turn each into
 * JSON, with positionAt() moving its place on the disk to that instant. The members are gathered
 * by kind in a sorted map, from which the three output formats are then built. Tests fill the list
 * with the FakeEvent factories and may switch on unusable members, which then join every answer
 * that covers the HEK source.
 */
#include "support/FakeEventArchive.h"

#include "support/FakeHelioviewerServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// One fixed radius serves for both directions of the conversion, so an event asked for at its own
// time comes back where it was put.
constexpr double kSunRadiusArcsec = 960.0;

QString hekTime(const QDateTime &instant)
{
    // UTC in whole seconds without a zone suffix, so a client has to know that it is UTC.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Howard, Harvey & Forgach (1990), sidereal, less the Earth's orbital motion: synodic deg/day.
double synodicRate(double latitudeDegrees)
{
    const double s = std::sin(latitudeDegrees * kPi / 180.0);
    // At the equator this gives 14.38 - 0.9856 = 13.3944 degrees a day; at latitude 30, where s *
    // s is 0.25, about 12.77.
    return 14.38 - 1.95 * s * s - 2.17 * s * s * s * s - 0.9856;
}

// The name labels a kind in the tree format, the bucket is its key in simpletree.
struct Kind {
    QString name;
    QString bucket;
};

Kind kindOf(const QString &type)
{
    if (type == QLatin1String("FL"))
        return { QStringLiteral("Flare"), QStringLiteral("HEK>>Flare") };
    if (type == QLatin1String("AR"))
        return { QStringLiteral("Active Region"), QStringLiteral("HEK>>Active Region") };
    if (type == QLatin1String("CE"))
        return { QStringLiteral("CME"), QStringLiteral("HEK>>CME") };
    // A type without a name of its own uses its code for both, so CH gives "HEK>>CH".
    return { type, QStringLiteral("HEK>>") + type };
}

} // namespace

FakeEvent FakeEvent::flare(const QString &id, const QDateTime &start, const QDateTime &peak, const QDateTime &end,
    const QPointF &hpc, const QString &goesClass, int noaa)
{
    // The peak, when valid, becomes the event's own time, so hpc is the flare's position at the
    // peak and not at the start.
    FakeEvent event;
    event.id = id;
    event.type = QStringLiteral("FL");
    event.concept = QStringLiteral("Flare");
    event.frmName = QStringLiteral("SWPC");
    event.start = start;
    event.peak = peak;
    event.end = end;
    event.hpc = hpc;
    event.goesClass = goesClass;
    event.noaa = noaa;
    return event;
}

FakeEvent FakeEvent::region(
    const QString &id, const QDateTime &start, const QDateTime &end, const QPointF &hpc, int noaa)
{
    // With no peak the position belongs to the start, and the member carries no event_peaktime.
    FakeEvent event;
    event.id = id;
    event.type = QStringLiteral("AR");
    event.concept = QStringLiteral("Active Region");
    event.frmName = QStringLiteral("NOAA SWPC Observer");
    event.start = start;
    event.end = end;
    event.hpc = hpc;
    event.noaa = noaa;
    return event;
}

FakeEvent FakeEvent::cme(const QString &id, const QDateTime &start, const QDateTime &end, const QPointF &hpc)
{
    // Without a class or region number the label falls back to the name of the kind.
    FakeEvent event;
    event.id = id;
    event.type = QStringLiteral("CE");
    event.concept = QStringLiteral("CME");
    event.frmName = QStringLiteral("CACTus (Computer Aided CME Tracking)");
    event.start = start;
    event.end = end;
    event.hpc = hpc;
    return event;
}

void FakeEventArchive::add(const FakeEvent &event)
{
    records.append(event);
}

void FakeEventArchive::clear()
{
    records.clear();
    // Emptying the archive also ends the malformed members, so a following test starts from plain
    // answers.
    malformed = false;
}

void FakeEventArchive::setMalformedMembers(bool on)
{
    malformed = on;
}

QPointF FakeEventArchive::positionAt(const FakeEvent &event, const QDateTime &utc)
{
    // In units of the solar radius the disk is the unit circle, which lets the sine and cosine
    // steps below work without further scaling.
    const double x = event.hpc.x() / kSunRadiusArcsec;
    const double y = event.hpc.y() / kSunRadiusArcsec;
    // Off the disk (CMEs, limb flares) the service leaves the position where it was.
    if (x * x + y * y >= 1.0)
        return event.hpc;
    // With B0 taken as 0, y is the sine of the latitude. The check above keeps y and x /
    // cos(latitude) inside -1..1, where asin is defined.
    const double latitude = std::asin(y);
    const double longitude = std::asin(x / std::cos(latitude));
    // Negative for an instant before the event's own time, which turns the position back to the
    // east.
    const double days = event.ownTime().msecsTo(utc) / 86400000.0;
    const double turned = longitude + synodicRate(latitude * 180.0 / kPi) * days * kPi / 180.0;
    // Rotation stops at the limb instead of carrying the event round the far side. From the disk
    // centre one day moves it to 960 * sin(13.39 degrees), about 222 arcseconds west, and the limb
    // is reached after some 6.7 days.
    const double clamped = std::clamp(turned, -kPi / 2.0, kPi / 2.0);
    return QPointF(kSunRadiusArcsec * std::cos(latitude) * std::sin(clamped), event.hpc.y());
}

QJsonObject FakeEventArchive::member(const FakeEvent &event, const QDateTime &utc)
{
    const QPointF now = positionAt(event, utc);
    QString label = event.label;
    // A label given by the test wins. Otherwise a flare shows its GOES class, an event with a
    // region number shows "NOAA" and the number, and the rest show the name of their kind.
    if (label.isEmpty())
        label = event.type == QLatin1String("FL") ? event.goesClass
            : event.noaa > 0                      ? QStringLiteral("NOAA %1").arg(event.noaa)
                                                  : kindOf(event.type).name;
    // Both positions are sent: hpc_x and hpc_y as recorded at the event's own time, hv_hpc_x and
    // hv_hpc_y turned to the requested instant.
    QJsonObject object {
        { QStringLiteral("event_type"), event.type },
        { QStringLiteral("kb_archivid"), event.id },
        { QStringLiteral("frm_name"), event.frmName },
        { QStringLiteral("concept"), event.concept },
        { QStringLiteral("event_starttime"), hekTime(event.start) },
        { QStringLiteral("event_endtime"), hekTime(event.end) },
        { QStringLiteral("hpc_x"), event.hpc.x() },
        { QStringLiteral("hpc_y"), event.hpc.y() },
        { QStringLiteral("obs_observatory"), QStringLiteral("GOES") },
        { QStringLiteral("id"), event.id },
        { QStringLiteral("type"), event.type },
        { QStringLiteral("label"), label },
        { QStringLiteral("start"), hekTime(event.start) },
        { QStringLiteral("end"), hekTime(event.end) },
        { QStringLiteral("hv_hpc_x"), now.x() },
        { QStringLiteral("hv_hpc_y"), now.y() },
    };
    // Values that are not set are left out altogether rather than sent empty.
    if (event.peak.isValid())
        object.insert(QStringLiteral("event_peaktime"), hekTime(event.peak));
    if (!event.goesClass.isEmpty())
        object.insert(QStringLiteral("fl_goescls"), event.goesClass);
    if (event.noaa > 0)
        object.insert(QStringLiteral("ar_noaanum"), event.noaa);
    return object;
}

FakeResponse FakeEventArchive::answer(const FakeRequest &request, const QDateTime &startTime) const
{
    // Tested before validity, because a missing startTime also arrives here as an invalid date and
    // would get the wrong message.
    if (!request.hasItem(QStringLiteral("startTime")))
        return FakeResponse::badRequest(QStringLiteral("No value specified for parameter 'startTime'."));
    if (!startTime.isValid())
        return FakeResponse::badRequest(
            QStringLiteral("Invalid date string. Please enter a date of the form 2003-10-06T00:00:00.000Z"));
    // Only an absent format means tree; one that is present but empty is refused below.
    const QString format
        = request.hasItem(QStringLiteral("format")) ? request.item(QStringLiteral("format")) : QStringLiteral("tree");
    if (format != QLatin1String("flat") && format != QLatin1String("tree") && format != QLatin1String("simpletree"))
        return FakeResponse::badRequest(QStringLiteral("Invalid value for format. Valid values are flat, tree, "
                                                       "simpletree"));
    // Only the knowledgebase is kept here; any other source list holds nothing.
    const bool hek = !request.hasItem(QStringLiteral("sources"))
        || request.item(QStringLiteral("sources")).split(QLatin1Char(',')).contains(QStringLiteral("HEK"));

    // Kinds in the service's order, each with its members, empty kinds kept for simpletree.
    QMap<QString, QJsonArray> byType { { QStringLiteral("AR"), {} }, { QStringLiteral("CE"), {} },
        { QStringLiteral("CH"), {} }, { QStringLiteral("FL"), {} } };
    if (hek) {
        for (const FakeEvent &event : records) {
            // Both ends count, so an event that starts or ends exactly at the requested second is
            // included.
            if (event.start <= startTime && startTime <= event.end)
                byType[event.type].append(member(event, startTime));
        }
        // Added whatever the requested time is, so a client meets them even when no real event
        // matches.
        if (malformed) {
            // Each broken member starts as a complete one and is then spoiled in one respect, so a
            // client's reaction can be traced to that respect.
            QJsonObject noId = member(FakeEvent::flare(QStringLiteral("x"), startTime, startTime, startTime,
                                          QPointF(1, 1), QStringLiteral("C1.0")),
                startTime);
            // Both keys that carry the id go, or the other could still identify the event.
            noId.remove(QStringLiteral("id"));
            noId.remove(QStringLiteral("kb_archivid"));
            QJsonObject noTimes = member(FakeEvent::region(QStringLiteral("ivo://helio-informatics.org/AR_broken"),
                                             startTime, startTime, QPointF(2, 2), 1),
                startTime);
            for (const char *key : { "start", "end", "event_starttime", "event_endtime" })
                noTimes.insert(QLatin1String(key), QStringLiteral("yesterday"));
            QJsonObject badPosition = member(FakeEvent::cme(QStringLiteral("ivo://helio-informatics.org/CE_broken"),
                                                 startTime, startTime, QPointF(3, 3)),
                startTime);
            badPosition.insert(QStringLiteral("hv_hpc_x"), QStringLiteral("west"));
            byType[QStringLiteral("FL")].append(noId);
            byType[QStringLiteral("AR")].append(noTimes);
            byType[QStringLiteral("CE")].append(badPosition);
            byType[QStringLiteral("CE")].append(42);
        }
    }

    QJsonDocument document;
    if (format == QLatin1String("flat")) {
        QJsonArray flat;
        // The map is sorted by its key, so members come out as AR, CE, CH, FL and within a kind in
        // the order they were added.
        for (const QJsonArray &members : byType) {
            for (const QJsonValue &value : members)
                flat.append(value);
        }
        document = QJsonDocument(flat);
    } else if (format == QLatin1String("simpletree")) {
        QJsonObject buckets;
        // Empty kinds stay as empty arrays, even when the requested sources leave out HEK.
        for (auto it = byType.constBegin(); it != byType.constEnd(); ++it)
            buckets.insert(kindOf(it.key()).bucket, it.value());
        document = QJsonDocument(buckets);
    } else {
        QJsonArray tree;
        for (auto it = byType.constBegin(); it != byType.constEnd(); ++it) {
            // Unlike simpletree, the tree leaves out kinds without members, so with no events it
            // is an empty array.
            if (it.value().isEmpty())
                continue;
            // All members of a kind share one group that bears the name of the kind.
            const QJsonObject group { { QStringLiteral("name"), kindOf(it.key()).name },
                { QStringLiteral("contact"), QString() }, { QStringLiteral("url"), QString() },
                { QStringLiteral("data"), it.value() } };
            tree.append(QJsonObject { { QStringLiteral("name"), kindOf(it.key()).name },
                { QStringLiteral("pin"), it.key() }, { QStringLiteral("groups"), QJsonArray { group } } });
        }
        document = QJsonDocument(tree);
    }
    return FakeResponse::json(document.toJson(QJsonDocument::Compact));
}
