#pragma once

#include <QJsonObject>
#include <QString>

struct AcquisitionSettings;
struct SelectedSource;

// The values of sys/zel.ini one session runs with, read once when it starts and handed down, so
// that an edit of the file while it runs changes nothing in it.
struct RunConfiguration {
    // What judged the lookups; resume.json keeps these so that a resume judges the rest the same way.
    int aiaToleranceSeconds = 30;
    int suviToleranceSeconds = 900;
    int probeSeconds = 7200;
    int probeParallelRequests = 3;
    int parallelRequests = 1; // lookups or downloads in flight, 1 to 6
    int serviceWaitSeconds = 600; // without a usable answer for this long, the session stops (resumable)
    QString apiBase;

    // Taken afresh from the file for every run, a resume included: the folder may have moved.
    // The tool paths are not here: curl's and ffmpeg's are read when the tool is run.
    QString outputRoot;

    // parallelOverride 1 to 6 wins over "network/parallelRequests"; 0 takes the file's value.
    static RunConfiguration fromSettingsFile(int parallelOverride = 0);
};

// The members resume.json keeps, under their settings-file names.
QJsonObject judgedConfigurationObject(const RunConfiguration &configuration);
// Takes the members an older part recorded; a member it lacks keeps the value of *configuration.
void applyJudgedConfiguration(const QJsonObject &object, RunConfiguration *configuration);

// Time tolerance of a datasource in seconds: with profiles on, AIA and SUVI take the configured
// tolerance of their profile; everything else takes the settings' default.
int toleranceFor(
    const SelectedSource &source, const AcquisitionSettings &settings, const RunConfiguration &configuration);
