#pragma once

#include <QString>

struct SolarEvent;

// The peak flux in W/m^2 of a GOES class ("M1.4": 1.4e-5; letters A, B, C, M, X); 0 for anything else.
double goesClassFlux(const QString &goesClass);
// What people call an event: "M1.4 flare", "NOAA 13664", else its label, concept or type.
QString eventTitle(const SolarEvent &event);
// The name of an ROI on the event: "NOAA 13664", "M1.4 flare 12:05" (its peak, else its start, UTC).
QString eventRoiName(const SolarEvent &event);
// The short text beside a marker: the class of a flare, "AR 13664", else the type.
QString eventMarkerText(const SolarEvent &event);

class QJsonObject;
// One line of a listing, tab-separated: type, title, start, peak ("-" when none), end (UTC), the
// position "x,y" in arcseconds at the first query that saw it, "NOAA n" (or "-"), id.
QString eventListLine(const SolarEvent &event);
// The event for scripts: id, type, concept, title, label, goesClass, noaa, startUtc, peakUtc, endUtc,
// and the sightings (utc, x, y in arcseconds).
QJsonObject eventJson(const SolarEvent &event);
