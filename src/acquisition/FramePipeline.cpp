#include "acquisition/FramePipeline.h"

#include "acquisition/BlankRegionDetector.h"
#include "acquisition/RenderedImageCheck.h"
#include "acquisition/TimestampedFrame.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// The event loop comes first: a worker thread yields the processor to it (Linux threads have a nice
// value of their own; Qt's thread priorities do nothing for ordinary threads there).
void lowerThreadPriority()
{
#ifdef Q_OS_LINUX
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5);
    }
#endif
}

class FrameTask : public QRunnable {
public:
    FrameTask(FramePipeline *owner, quint64 frameTicket, const FrameJob &frameJob,
        void (*reportTo)(FramePipeline *, const FrameOutcome &))
        : pipeline(owner)
        , ticket(frameTicket)
        , job(frameJob)
        , report(reportTo)
    {
    }

    void run() override
    {
        lowerThreadPriority();
        FrameOutcome outcome = FramePipeline::process(job);
        outcome.ticket = ticket;
        report(pipeline, outcome);
    }

private:
    FramePipeline *pipeline;
    quint64 ticket;
    FrameJob job;
    void (*report)(FramePipeline *, const FrameOutcome &);
};

} // namespace

FramePipeline::FramePipeline(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<FrameOutcome>();
    pool.setMaxThreadCount(1);
}

FramePipeline::~FramePipeline()
{
    pool.clear();
    pool.waitForDone();
    // Reports still posted to this object die with it.
}

void FramePipeline::setWorkers(int count)
{
    pool.setMaxThreadCount(std::max(1, count));
}

int FramePipeline::workers() const
{
    return pool.maxThreadCount();
}

int FramePipeline::pending() const
{
    return int(lastTicket - (nextToDeliver - 1));
}

quint64 FramePipeline::submit(const FrameJob &job)
{
    const quint64 ticket = ++lastTicket;
    pool.start(new FrameTask(this, ticket, job, [](FramePipeline *pipeline, const FrameOutcome &outcome) {
        // Back to the pipeline's thread; a report for a pipeline already gone is discarded with it.
        QMetaObject::invokeMethod(
            pipeline, [pipeline, outcome] { pipeline->onFinished(outcome); }, Qt::QueuedConnection);
    }));
    return ticket;
}

void FramePipeline::cancel()
{
    pool.clear();
    pool.waitForDone();
    // The reports of the frames that ran are posted to this thread: take them now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    for (quint64 ticket = nextToDeliver; ticket <= lastTicket; ++ticket) {
        if (!finished.contains(ticket)) {
            FrameOutcome dropped;
            dropped.ticket = ticket;
            dropped.dropped = true;
            finished.insert(ticket, dropped);
        }
    }
    deliverReady();
}

void FramePipeline::onFinished(const FrameOutcome &outcome)
{
    finished.insert(outcome.ticket, outcome);
    deliverReady();
}

void FramePipeline::deliverReady()
{
    // A receiver may submit or cancel from inside frameProcessed; the outer loop goes on in order.
    if (delivering)
        return;
    delivering = true;
    while (finished.contains(nextToDeliver)) {
        const FrameOutcome outcome = finished.take(nextToDeliver);
        ++nextToDeliver;
        emit frameProcessed(outcome);
    }
    delivering = false;
}

FrameOutcome FramePipeline::process(const FrameJob &job)
{
    FrameOutcome outcome;
    // Read from the header first: a wrong format or an oversized picture is never decoded.
    QImage image = loadRendering(job.downloadedFile, job.requestedWidth, job.metadata, &outcome.rejected);
    if (image.isNull())
        return outcome;
    outcome.decoded = true;
    outcome.blankRegion = detectBlankRegion(image, job.metadata);

    QImage shown = image;
    if (!job.timestampedFile.isEmpty()) {
        QImage copy;
        if (annotateFrameOverlays(image, job.timestampedFile, job.actualUtc, job.nickname, job.metadata,
                job.timestampOverlay, job.sourceOverlay, job.scaleOverlay, &outcome.annotationError, &copy,
                job.events.isOn() ? &job.events : nullptr)) {
            outcome.annotated = true;
            shown = copy;
        } else {
            if (QFileInfo::exists(job.timestampedFile))
                QFile::remove(job.timestampedFile);
            outcome.copiedOriginal = QFile::copy(job.downloadedFile, job.timestampedFile);
        }
    }
    image = QImage(); // the decoded frame is not needed past this point
    outcome.preview = shown.width() > previewSide || shown.height() > previewSide
        ? shown.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : shown;
    return outcome;
}

int FramePipeline::defaultWorkers(int imageWidth)
{
    const qint64 side = std::max(1, imageWidth);
    const qint64 perFrame = side * side * 4 * 2; // the decoded frame and its copy
    const qint64 byMemory = std::max<qint64>(1, (qint64(1) << 30) / perFrame);
    const int byCores = std::max(1, QThread::idealThreadCount() - 1);
    return int(std::clamp<qint64>(std::min<qint64>(byMemory, byCores), 1, 8));
}
