#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// events: list the solar events of an interval.
struct EventsCommandOptions {
    QDateTime startUtc;
    QDateTime endUtc;
    QStringList types; // --type FL,AR,CE; empty: every type
    QString minimumClass; // --min-class C5: flares below it are left out; empty: every flare
    double minimumFlareFlux = 0.0; // W/m^2 of minimumClass
    int stepMinutes = 0; // --step; 0: the setting events/queryStepMinutes
    bool json = false;
};
