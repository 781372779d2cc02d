/*
 * Makes regions of interest from the event ids of --event values. addEventRois() picks the first
 * frame with a valid time and loads the events, then for each value parses the text, finds the
 * event and lets eventRoi() place a rectangle around it. The first failure ends the run with a
 * text in *error; ROIs appended for earlier values stay in the list.
 */
#include "roi/EventRoi.h"

#include "events/EventList.h"
#include "events/EventMarkers.h"
#include "events/EventRecord.h"
#include "events/EventSettings.h"
#include "events/EventText.h"
#include "roi/LoadedSession.h"
#include "roi/SessionFrame.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>

namespace Roi {

bool availableEvents(const QString &sessionDirectory, QVector<SolarEvent> *events, QString *origin, QString *error)
{
    const QString own = QDir(sessionDirectory).absoluteFilePath(eventRecordFileName());
    // The last listing is used only when the session has no file of its own. If its own file
    // exists but cannot be read, that is an error and the listing is not tried.
    const QString file = QFileInfo::exists(own) ? own : lastEventListingPath();
    EventRecord record;
    if (!readEventRecord(file, &record, error))
        return false;
    *events = record.events();
    *origin = file;
    return true;
}

bool parseEventRoiSpec(const QString &text, QString *id, QSize *pixels, QString *error)
{
    // Anchored at the end, so only a closing size is cut off and other colons stay in the id:
    // "a:b:400x300" gives "a:b" and 400 x 300. Five digits at most keep toInt() in range.
    static const QRegularExpression size(QStringLiteral(":(\\d{1,5})[xX](\\d{1,5})$"));
    const QRegularExpressionMatch match = size.match(text.trimmed());
    *pixels = QSize();
    *id = text.trimmed();
    if (match.hasMatch()) {
        *pixels = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        id->chop(match.capturedLength(0));
        if (pixels->width() < 4 || pixels->height() < 4) {
            *error = QStringLiteral("--event \"%1\": the ROI needs at least 4 x 4 px.").arg(text);
            return false;
        }
    }
    // Also reached by ":400x300", whose id is empty once the size is removed.
    if (id->isEmpty()) {
        *error = QStringLiteral("--event needs an event id, as zel-cli events lists them.");
        return false;
    }
    return true;
}

bool eventRoi(const SolarEvent &event, const SessionFrame &frame, const QSize &frameSize, const QSize &pixels,
    RotationLaw law, RoiDefinition *roi, QString *error)
{
    QPointF centre;
    // The empty size must be refused here, since the frame's width and height are divisors further
    // down.
    if (frameSize.isEmpty() || !eventPixelAt(event, frame.metadata, frameSize, frame.actualUtc, law, &centre)) {
        *error = QStringLiteral("The frame of %1 has no geometry to place %2 on.")
                     .arg(frame.actualUtc.toString(Qt::ISODate), eventTitle(event));
        return false;
    }
    // Only the centre has to lie in the frame; a rectangle that sticks out is shifted below.
    if (!QRectF(QPointF(0, 0), QSizeF(frameSize)).contains(centre)) {
        *error = QStringLiteral("%1 lies outside the frames (%2, %3 px).")
                     .arg(eventTitle(event))
                     .arg(centre.x(), 0, 'f', 0)
                     .arg(centre.y(), 0, 'f', 0);
        return false;
    }
    const int side = std::max(4, frameSize.width() / 5);
    const QSizeF size = pixels.isEmpty() ? QSizeF(side, side) : QSizeF(pixels);
    // In a frame 1000 px wide, a 200 px crop around x = 950 starts at 850 and is moved back to
    // 800, so the event then lies right of the crop's middle.
    QRectF rect(QPointF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0), size);
    // Near the limb the crop is moved into the frame rather than cut: the renderer needs whole crops.
    rect.moveLeft(std::clamp(rect.left(), 0.0, std::max(0.0, frameSize.width() - rect.width())));
    rect.moveTop(std::clamp(rect.top(), 0.0, std::max(0.0, frameSize.height() - rect.height())));
    RoiDefinition made;
    made.name = eventRoiName(event);
    // Stored as fractions of the frame, not pixels: a left edge of 800 and a width of 200 in 1000
    // px become 0.8 and 0.2.
    made.rect = QRectF(rect.x() / frameSize.width(), rect.y() / frameSize.height(), rect.width() / frameSize.width(),
        rect.height() / frameSize.height());
    made.enabled = true;
    made.followRotation = true;
    // Must be the time the centre was computed for, because the rectangle is right at that instant
    // and rotation carries it on from there.
    made.referenceUtc = frame.actualUtc;
    made.rotationLaw = law;
    made.eventId = event.id;
    *roi = made;
    return true;
}

bool addEventRois(const LoadedSession &session, int source, const QStringList &specs,
    const std::optional<RotationLaw> &law, QVector<RoiDefinition> *rois, QString *error)
{
    if (specs.isEmpty())
        return true;
    if (source < 0 || source >= session.sources.size()) {
        *error = QStringLiteral("No datasource to make an ROI on an event.");
        return false;
    }
    const QVector<SessionFrame> &frames = session.sources.at(source).frames;
    const auto first = std::find_if(
        frames.cbegin(), frames.cend(), [](const SessionFrame &frame) { return frame.actualUtc.isValid(); });
    if (first == frames.cend()) {
        *error = QStringLiteral("%1 has no frame with a time to place an event on.")
                     .arg(session.sources.at(source).nickname);
        return false;
    }
    QVector<SolarEvent> events;
    QString origin;
    if (!availableEvents(session.directory, &events, &origin, error))
        return false;
    // Asks for the size without decoding the picture. An unreadable file gives an invalid size,
    // which eventRoi() refuses as a frame without geometry.
    const QSize frameSize = QImageReader(first->file).size();
    for (const QString &spec : specs) {
        QString id;
        QSize pixels;
        if (!parseEventRoiSpec(spec, &id, &pixels, error))
            return false;
        const SolarEvent *event = findEvent(events, id);
        if (!event) {
            *error = QStringLiteral("The event %1 is not among the %2 event(s) of %3.")
                         .arg(id)
                         .arg(events.size())
                         .arg(QDir::toNativeSeparators(origin));
            return false;
        }
        RoiDefinition roi;
        if (!eventRoi(*event, *first, frameSize, pixels, law ? *law : eventRotationLaw(), &roi, error))
            return false;
        rois->append(roi);
    }
    return true;
}

} // namespace Roi
