#include "acquisition/OriginalFetcher.h"

#include "acquisition/ClientLogLine.h"
#include "acquisition/Jp2Original.h"
#include "client/HelioviewerClient.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

OriginalFetcher::OriginalFetcher(const QString &apiBase, int clientCount, QObject *parent)
    : QObject(parent)
{
    for (int i = 0; i < std::max(1, clientCount); ++i) {
        auto *client = new HelioviewerClient(this);
        client->setObjectName(QStringLiteral("originalClient"));
        client->setApiBase(apiBase);
        connect(client, &HelioviewerClient::logMessage, this,
            [this](const QString &text) { emit logLine(clientLogLine(text)); });
        connect(client, &HelioviewerClient::jp2ImageDownloaded, this, &OriginalFetcher::onDownloaded);
        connect(client, &HelioviewerClient::requestFailed, this, &OriginalFetcher::onFailed);
        clients.append(client);
    }
}

void OriginalFetcher::fetch(
    int key, qlonglong imageId, const QDateTime &frameUtc, const QString &file, const QString &nickname)
{
    waiting.append({ key, imageId, frameUtc, file, nickname });
    // From the event loop: a fetch that fails at once must not report inside its caller.
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

void OriginalFetcher::startNext()
{
    for (HelioviewerClient *client : qAsConst(clients)) {
        if (waiting.isEmpty() || canceling)
            return;
        if (running.contains(client) || client->isBusy())
            continue;
        const Job job = waiting.takeFirst();
        running.insert(client, job);
        QFile::remove(job.file);
        client->downloadJp2Image(job.imageId, job.file);
    }
}

void OriginalFetcher::onDownloaded(qlonglong imageId, const QString &file)
{
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    const auto it = running.constFind(client);
    if (it == running.cend() || it->imageId != imageId || it->file != file)
        return;
    const Job job = running.take(client);
    report(job, jp2OriginalProblem(job.file, job.frameUtc));
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

void OriginalFetcher::onFailed(const RequestError &error)
{
    auto *client = qobject_cast<HelioviewerClient *>(sender());
    if (!running.contains(client))
        return;
    const Job job = running.take(client);
    report(job, canceling ? QString() : error.message.trimmed().split(QLatin1Char('\n')).constLast());
    QTimer::singleShot(0, this, &OriginalFetcher::startNext);
}

void OriginalFetcher::report(const Job &job, const QString &problem)
{
    if (problem.isEmpty() && !canceling) {
        emit finished(job.key, true, QString());
        return;
    }
    QFile::remove(job.file);
    const QString warning = canceling ? QString()
                                      : QStringLiteral("WARNING %1: JPEG 2000 original of imageId %2 not kept (%3); "
                                                       "the PNG frame counts.")
                                            .arg(job.nickname)
                                            .arg(job.imageId)
                                            .arg(problem);
    emit finished(job.key, false, warning);
}

void OriginalFetcher::cancel()
{
    canceling = true;
    const QList<Job> notStarted = waiting;
    waiting.clear();
    for (const Job &job : notStarted)
        emit finished(job.key, false, QString());
    for (HelioviewerClient *client : qAsConst(clients))
        client->cancel();
    // A client that had already finished but not reported yet (or a missing curl) leaves its job here.
    const QList<Job> rest = running.values();
    running.clear();
    for (const Job &job : rest)
        report(job, QString());
    canceling = false;
}
