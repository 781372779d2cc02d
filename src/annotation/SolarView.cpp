/*
 * Builds the geometry that solar tracking needs from a picture's metadata and time. solarView
 * starts from the Earth's view at that instant, then overwrites distance, roll and observer
 * position with whatever the metadata supplies, recording in the notes what stayed assumed. An
 * invalid time ends the work early with a view that isValid() rejects, because its distance stays
 * 0.
 */
#include "annotation/SolarView.h"

#include "annotation/SolarEphemeris.h"
#include "annotation/SolarScale.h"

#include <QJsonObject>
#include <QSize>

#include <cmath>

namespace {

// A member looked up without regard to case, since FITS names come in upper case.
bool numberMember(const QJsonObject &metadata, const QString &key, double *value)
{
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        // The first key that matches decides: an unusable value there ends the search. *value is
        // written on success only, so callers keep their initial 0 otherwise.
        if (it.key().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        const QJsonValue member = it.value();
        bool ok = member.isDouble();
        double number = member.toDouble();
        if (member.isString())
            number = member.toString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        *value = number;
        return true;
    }
    return false;
}

constexpr double kSunRadiusMetres = NOMINAL_SUN_RADIUS_KM * 1000.0;

} // namespace

SolarView earthView(const SolarDisk &disk, const QDateTime &utc)
{
    SolarView view;
    view.disk = disk;
    view.utc = utc.toUTC();
    if (!utc.isValid())
        return view;
    const SolarEphemeris sun = SolarEphemeris::at(utc);
    view.distanceRadii = sun.distanceAu * kAstronomicalUnitMetres / kSunRadiusMetres;
    view.b0 = sun.b0;
    view.observerLongitude = sun.observerLongitude;
    return view;
}

SolarView solarView(const QJsonObject &metadata, const QSize &picture, const QDateTime &utc, SolarViewNotes *notes)
{
    SolarViewNotes local;
    // Apart from rolled, the notes are set but never cleared here, so each picture needs a fresh
    // struct.
    SolarViewNotes &note = notes ? *notes : local;
    SolarView view = earthView(solarDiskInPicture(metadata, picture), utc);
    if (!utc.isValid())
        return view;
    const double earthDistance = view.distanceRadii;

    double dsun = 0.0;
    double scale = 0.0;
    const double rsun = metadataNumber(metadata, QStringLiteral("rsun"));
    // A "dsun" of two solar radii or less is passed over for "scale". There the line of sight to
    // the limb is a tangent, so sin(apparent radius) = 1 / distance: 1600 pixels at 0.6 arcsec
    // make 960 arcsec, about 214.9 radii. The bound keeps the angle below 90 degrees.
    if (numberMember(metadata, QStringLiteral("dsun"), &dsun) && dsun > 2.0 * kSunRadiusMetres) {
        view.distanceRadii = dsun / kSunRadiusMetres;
    } else if (numberMember(metadata, QStringLiteral("scale"), &scale) && scale > 0.0 && rsun > 0.0
        && rsun * scale < 90.0 * 3600.0) {
        // The manifest keeps no distance, but the apparent radius (pixels times arcseconds per pixel) gives it.
        view.distanceRadii = 1.0 / std::sin(rsun * scale / 3600.0 * 3.14159265358979323846 / 180.0);
        // Replaces a missing or rejected "dsun", since the problem text below reports this value.
        dsun = view.distanceRadii * kSunRadiusMetres;
    } else {
        note.distanceAssumed = true;
    }

    double roll = 0.0;
    // The first usable key wins, even when it holds 0; with none the roll stays 0.
    for (const char *key : { "rotation", "crota2", "crota" }) {
        if (numberMember(metadata, QString::fromLatin1(key), &roll))
            break;
    }
    view.roll = roll;
    note.rolled = std::abs(roll) > 1e-6;

    double longitude = 0.0;
    double latitude = 0.0;
    // Both coordinates are needed, one alone is ignored. A known position also skips the distance
    // check below, as such an observer may be anywhere.
    if (numberMember(metadata, QStringLiteral("hgln_obs"), &longitude)
        && numberMember(metadata, QStringLiteral("hglt_obs"), &latitude) && std::abs(latitude) <= 90.0) {
        // Stonyhurst longitudes count from the Earth's central meridian.
        view.observerLongitude += longitude;
        view.b0 = latitude;
        return view;
    }
    note.earthAssumed = true;
    // SDO, SOHO and PROBA2 see the Sun from within 1.5 % of the Earth's distance.
    if (!note.distanceAssumed && std::abs(view.distanceRadii / earthDistance - 1.0) > 0.03) {
        // The view is still returned and may pass isValid(); only this text tells the caller not
        // to track.
        note.problem = QStringLiteral("the observer is %1 AU from the Sun, so not at the Earth, and the metadata "
                                      "does not say where it is")
                           .arg(dsun / kAstronomicalUnitMetres, 0, 'f', 3);
    }
    return view;
}
