/*
 * Wraps a ComposeRenderer for use in a window. start() takes the session lock, prepares the job,
 * sets up progress and starts the renderer; onFinished() undoes this and turns the outcome into
 * one finished() signal. The lock is held from start() to onFinished(), also while a cancel is
 * under way.
 */
#include "ui/CombinedVideoRun.h"

#include "compose/ComposeSession.h"

#include <QProgressBar>
#include <QProgressDialog>

CombinedVideoRun::CombinedVideoRun(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_renderer(new ComposeRenderer(this))
{
    connect(m_renderer, &ComposeRenderer::logMessage, this, &CombinedVideoRun::logLine);
    connect(m_renderer, &ComposeRenderer::progressLabelChanged, this, &CombinedVideoRun::progressLabelChanged);
    connect(m_renderer, &ComposeRenderer::progressChanged, this, [this](int value, int total) {
        if (m_bar) {
            m_bar->setRange(0, total);
            m_bar->setValue(value);
        }
        if (m_dialog) {
            m_dialog->setMaximum(total);
            // On a modal progress dialog setValue() processes events, so onFinished() may run
            // inside this call and reset m_dialog; do not use m_dialog after it.
            m_dialog->setValue(value);
        }
    });
    connect(m_renderer, &ComposeRenderer::progressLabelChanged, this, [this](const QString &text) {
        if (m_dialog)
            m_dialog->setLabelText(text);
    });
    connect(m_renderer, &ComposeRenderer::finished, this, &CombinedVideoRun::onFinished);
}

CombinedVideoRun::~CombinedVideoRun() = default;

bool CombinedVideoRun::isRunning() const
{
    return m_renderer->isRunning();
}

bool CombinedVideoRun::start(const QString &sessionDirectory, const ComposeOptions &options, QString *error)
{
    if (m_renderer->isRunning()) {
        *error = tr("A combined video is being made already.");
        return false;
    }
    // The video, its CSV and session.json are written: one writer per session at a time.
    if (!m_lock.acquire(sessionDirectory, QStringLiteral("combined video"), error))
        return false;
    ComposeJob job;
    if (!prepareComposeJob(sessionDirectory, options, &job, error)) {
        // No finished() follows a failed preparation, so the lock must be given back here or the
        // session would stay locked.
        m_lock.release();
        return false;
    }
    useRecordedVideoSettings(&job);
    // The job has to be set before totalSteps() is asked for the dialog's range below.
    m_renderer->setJob(job);
    if (!m_bar) {
        m_dialog = new QProgressDialog(
            tr("Preparing the combined video..."), tr("Cancel"), 0, m_renderer->totalSteps(), m_window);
        m_dialog->setObjectName(QStringLiteral("combinedProgressDialog"));
        m_dialog->setWindowTitle(tr("Combined video"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setMinimumDuration(0);
        // Without these two the dialog would hide or reset itself on reaching its maximum; it
        // should stay until onFinished() removes it.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        connect(m_dialog, &QProgressDialog::canceled, this, &CombinedVideoRun::cancel);
        m_dialog->show();
    }
    m_renderer->start();
    return true;
}

void CombinedVideoRun::cancel()
{
    m_renderer->cancel();
}

void CombinedVideoRun::onFinished(ComposeRenderer::Outcome outcome)
{
    // Released before finished() is emitted, so that a receiver finds the session free.
    m_lock.release();
    if (m_dialog) {
        m_dialog->hide();
        // Deletion is deferred because this can run from within the dialog's own setValue().
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    switch (outcome) {
    case ComposeRenderer::Outcome::Completed:
        emit finished(true, m_renderer->videoFile(), QString());
        return;
    case ComposeRenderer::Outcome::Canceled:
        emit logLine(LogLine::info(tr("Combined video canceled. Original frames were not modified.")));
        emit finished(false, QString(), QString());
        return;
    case ComposeRenderer::Outcome::Failed:
        break;
    }
    emit logLine(LogLine::error(QStringLiteral("ERROR combined video: %1").arg(m_renderer->errorText())));
    emit finished(false, QString(), m_renderer->errorText());
}
