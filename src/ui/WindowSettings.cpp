/*
 * Restores the main window's form values, layout and datasource selection from the user's settings
 * store and writes them back. load looks up each form value in the store, for some keys then in
 * the ini file, and last falls back to a default; layout and selection come from the store alone.
 * save uses the same keys, so a key renamed in one has to be renamed in the other. The functions
 * at the end read and write two single values independently of the form.
 */
#include "ui/WindowSettings.h"

#include "acquisition/VideoFormat.h"
#include "annotation/DifferenceImage.h"
#include "app/RuntimeSettings.h"
#include "app/ValueLimits.h"
#include "roi/RoiTrack.h"
#include "roi/VideoOptionsWidget.h"
#include "ui/BoundedSpinBox.h"
#include "ui/CatalogTree.h"
#include "ui/MainWindowUi.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVariant>

namespace {

// The user's native settings store; sys/zel.ini is only read here.
QString storeOrganisation()
{
    // Organisation and application name together decide where QSettings keeps the store; changing
    // either would leave the users' saved values behind.
    return QStringLiteral("Kavoline");
}

QString storeApplication()
{
    return QStringLiteral("Zel");
}

// Seconds per session step measured in the last session, for the duration estimate.
QString secondsPerLookupKey()
{
    return QStringLiteral("estimate/secondsPerLookup");
}

QString lastVideoDirectoryKey()
{
    return QStringLiteral("videoPlayer/lastDirectory");
}

} // namespace

WindowSettings::Restored WindowSettings::load(MainWindowUi &form, QMainWindow *window)
{
    Restored restored;
    QSettings store(storeOrganisation(), storeApplication());
    QSettings ini(settingsFilePath(), QSettings::IniFormat);

    // The user's own value wins; sys/zel.ini supplies a first-run value for some keys.
    const auto value = [&store, &ini](const QString &key, bool hasFallback, const QVariant &defaultValue) {
        // Asks whether the key exists instead of testing its value, so a stored false or 0 still
        // counts as the user's choice.
        if (store.contains(key))
            return store.value(key);
        // Keys passed with hasFallback false ignore the ini file even if it contains them. For the
        // cadence, which allows it, an ini value of 60 applies until the store has its own, and
        // the limit's default applies when neither has one.
        if (hasFallback && ini.contains(key))
            return ini.value(key);
        return defaultValue;
    };

    // The default interval is one hour long and ends ten minutes ago: at 12:00 UTC it runs from
    // 10:50 to 11:50.
    const QDateTime defaultEnd = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QDateTime defaultStart = defaultEnd.addSecs(-3600);
    // toTimeSpec converts to the same instant in UTC, so a value stored with another time spec is
    // not misread as UTC.
    form.startEdit->setDateTime(
        value(QStringLiteral("acquisition/startUtc"), false, defaultStart).toDateTime().toTimeSpec(Qt::UTC));
    form.endEdit->setDateTime(
        value(QStringLiteral("acquisition/endUtc"), false, defaultEnd).toDateTime().toTimeSpec(Qt::UTC));
    form.cadenceSpin->setValue(
        value(QStringLiteral("acquisition/cadenceSeconds"), true, ValueLimits::cadenceSeconds.defaultValue).toInt());
    form.timeErrorSpin->setValue(
        value(QStringLiteral("acquisition/maxTimeErrorSeconds"), true, ValueLimits::toleranceSeconds.defaultValue)
            .toInt());
    form.sourceTimingProfilesCheck->setChecked(
        value(QStringLiteral("acquisition/useSourceTimingProfiles"), true, true).toBool());
    form.widthSpin->setValue(
        value(QStringLiteral("acquisition/imageWidth"), true, ValueLimits::imageWidth.defaultValue).toInt());
    form.fpsSpin->setValue(value(QStringLiteral("video/fps"), true, ValueLimits::videoFps.defaultValue).toInt());
    form.crfSpin->setValue(value(QStringLiteral("video/crf"), true, ValueLimits::videoCrf.defaultValue).toInt());
    form.keepFramesCheck->setChecked(value(QStringLiteral("acquisition/keepFrames"), true, true).toBool());
    form.sourceOverlayCheck->setChecked(value(QStringLiteral("video/sourceOverlay"), false, true).toBool());
    form.scaleOverlayCheck->setChecked(value(QStringLiteral("video/scaleOverlay"), false, false).toBool());
    form.createVideosCheck->setChecked(value(QStringLiteral("video/create"), true, true).toBool());
    form.originalsOnlyCheck->setChecked(value(QStringLiteral("video/originalsOnly"), false, false).toBool());
    form.keepJp2Check->setChecked(value(QStringLiteral("video/keepJp2"), false, false).toBool());
    // The store holds the format as a key text, not as an enum number, so reordering the enum does
    // not change what a stored value means. The default therefore goes in as its own key, and the
    // parser hands the result back through the pointer. Difference mode and rotation law below
    // work the same way.
    VideoFormat format = VideoFormat::Mp4;
    parseVideoFormat(value(QStringLiteral("video/format"), false, videoFormatKey(format)).toString(), &format);
    form.outputBox->setFormat(format);
    form.gifWidthSpin->setValue(
        value(QStringLiteral("video/gifMaxWidth"), false, ValueLimits::gifMaxWidth.defaultValue).toInt());
    DifferenceMode difference = DifferenceMode::None;
    parseDifferenceMode(
        value(QStringLiteral("video/difference"), false, differenceModeKey(difference)).toString(), &difference);
    form.outputBox->setDifference(difference);
    form.differenceStepSpin->setValue(
        value(QStringLiteral("video/differenceStep"), false, ValueLimits::differenceStep.defaultValue).toInt());
    form.outputBox->differenceLagSpin()->setValue(
        value(QStringLiteral("video/differenceLagSeconds"), false, 0).toInt());
    // Until the user picks one, the law configured in sys/zel.ini for tracking.
    RotationLaw law = RoiTrack::configuredDefaultLaw();
    // The ini file is not asked for this key, since its configured law already arrives as the
    // default.
    parseRotationLaw(value(QStringLiteral("video/rotationLaw"), false, rotationLawKey(law)).toString(), &law);
    form.outputBox->setRotationLaw(law);

    // The layout entries are opaque byte arrays with no default. A missing one reads as empty and
    // leaves the window as it was built; the flag turns true only if Qt accepts the stored data,
    // so the caller can tell whether a layout was restored.
    const QByteArray geometry = store.value(QStringLiteral("ui/mainWindowGeometry")).toByteArray();
    if (!geometry.isEmpty())
        restored.geometry = window->restoreGeometry(geometry);
    const QByteArray windowState = store.value(QStringLiteral("ui/mainWindowState")).toByteArray();
    // The version 0 has to equal the one given to saveState in save, or Qt refuses the state.
    // Docks and toolbars are matched by object name, so they must exist and be named before load
    // runs.
    if (!windowState.isEmpty())
        restored.windowState = window->restoreState(windowState, 0);
    const QByteArray splitterState = store.value(QStringLiteral("ui/catalogSplitterState")).toByteArray();
    if (!splitterState.isEmpty())
        form.catalogSplitter->restoreState(splitterState);
    const QByteArray headerState = store.value(QStringLiteral("ui/sourceHeaderState")).toByteArray();
    if (!headerState.isEmpty())
        form.sourcesTree->header()->restoreState(headerState);

    // Ids are stored as texts. Entries that are not decimal numbers are skipped and duplicates
    // merge in the set: "12", "x", "12" gives just 12.
    const QStringList selectedIds = store.value(QStringLiteral("sources/selectedIds")).toStringList();
    for (const QString &entry : selectedIds) {
        bool ok = false;
        const int sourceId = entry.toInt(&ok, 10);
        if (ok)
            restored.selectedIds.insert(sourceId);
    }
    // -1 means that no datasource was current when the settings were saved, or that nothing has
    // been saved yet.
    restored.currentId = store.value(QStringLiteral("sources/currentId"), -1).toInt();
    return restored;
}

// Form values are written whether or not the user changed them, including those that came from the
// ini file or a default. After the first save the store therefore wins for these keys, and later
// edits of their ini values no longer reach the form.
void WindowSettings::save(const MainWindowUi &form, const QMainWindow *window, const QStringList &selectedIds)
{
    QSettings store(storeOrganisation(), storeApplication());
    store.setValue(QStringLiteral("ui/mainWindowGeometry"), window->saveGeometry());
    // Increase this version together with the one in load when the docks change so much that old
    // states no longer fit.
    store.setValue(QStringLiteral("ui/mainWindowState"), window->saveState(0));
    store.setValue(QStringLiteral("ui/catalogSplitterState"), form.catalogSplitter->saveState());
    store.setValue(QStringLiteral("ui/sourceHeaderState"), form.sourcesTree->header()->saveState());
    // Written in UTC, the form in which load hands the times to the editors.
    store.setValue(QStringLiteral("acquisition/startUtc"), form.startEdit->dateTime().toTimeSpec(Qt::UTC));
    store.setValue(QStringLiteral("acquisition/endUtc"), form.endEdit->dateTime().toTimeSpec(Qt::UTC));
    store.setValue(QStringLiteral("acquisition/cadenceSeconds"), form.cadenceSpin->value());
    store.setValue(QStringLiteral("acquisition/maxTimeErrorSeconds"), form.timeErrorSpin->value());
    store.setValue(QStringLiteral("acquisition/useSourceTimingProfiles"), form.sourceTimingProfilesCheck->isChecked());
    store.setValue(QStringLiteral("acquisition/imageWidth"), form.widthSpin->value());
    store.setValue(QStringLiteral("acquisition/keepFrames"), form.keepFramesCheck->isChecked());
    store.setValue(QStringLiteral("video/sourceOverlay"), form.sourceOverlayCheck->isChecked());
    store.setValue(QStringLiteral("video/scaleOverlay"), form.scaleOverlayCheck->isChecked());
    store.setValue(QStringLiteral("video/fps"), form.fpsSpin->value());
    store.setValue(QStringLiteral("video/crf"), form.crfSpin->value());
    store.setValue(QStringLiteral("video/create"), form.createVideosCheck->isChecked());
    store.setValue(QStringLiteral("video/originalsOnly"), form.originalsOnlyCheck->isChecked());
    store.setValue(QStringLiteral("video/keepJp2"), form.keepJp2Check->isChecked());
    store.setValue(QStringLiteral("video/format"), videoFormatKey(form.outputBox->format()));
    store.setValue(QStringLiteral("video/gifMaxWidth"), form.gifWidthSpin->value());
    store.setValue(QStringLiteral("video/difference"), differenceModeKey(form.outputBox->difference()));
    store.setValue(QStringLiteral("video/differenceStep"), form.differenceStepSpin->value());
    store.setValue(QStringLiteral("video/differenceLagSeconds"), form.outputBox->differenceLagSpin()->value());
    store.setValue(QStringLiteral("video/rotationLaw"), rotationLawKey(form.outputBox->rotationLaw()));
    store.setValue(QStringLiteral("sources/selectedIds"), selectedIds);
    // Only a leaf of the tree stands for a datasource. In the other case the key is removed, so
    // that the next load yields -1 and not the id of an earlier session.
    if (CatalogTree::isLeaf(form.sourcesTree->currentItem()))
        store.setValue(QStringLiteral("sources/currentId"), CatalogTree::currentLeafId(form.sourcesTree));
    else
        store.remove(QStringLiteral("sources/currentId"));
    // Writes the changes out now instead of leaving it to the destructor.
    store.sync();
}

double WindowSettings::secondsPerLookup()
{
    // A missing key gives an invalid QVariant, which converts to 0: the mark for nothing measured
    // yet.
    return QSettings(storeOrganisation(), storeApplication()).value(secondsPerLookupKey()).toDouble();
}

void WindowSettings::setSecondsPerLookup(double seconds)
{
    QSettings store(storeOrganisation(), storeApplication());
    // No explicit sync here; the QSettings destructor writes the value when the function returns.
    store.setValue(secondsPerLookupKey(), seconds);
}

QString WindowSettings::lastVideoDirectory()
{
    // Empty as long as no folder has been remembered. Whether the folder still exists is not
    // checked here.
    return QSettings(storeOrganisation(), storeApplication()).value(lastVideoDirectoryKey()).toString();
}

void WindowSettings::setLastVideoDirectory(const QString &directory)
{
    QSettings store(storeOrganisation(), storeApplication());
    store.setValue(lastVideoDirectoryKey(), directory);
    store.sync();
}
