#pragma once

#include "app/LogLine.h"
#include "app/SessionLock.h"
#include "compose/ComposeRenderer.h"

#include <QObject>
#include <QString>

class QProgressBar;
class QProgressDialog;
class QWidget;

// One combined video made in the window: the session's writer lock for its length, the renderer on its
// worker threads, and progress shown in a bar the caller owns or in a progress dialog of its own, with
// cancel. finished() comes once, from the event loop.
class CombinedVideoRun : public QObject {
    Q_OBJECT

public:
    explicit CombinedVideoRun(QWidget *window);
    ~CombinedVideoRun() override;

    // Shows progress in this bar instead of a progress dialog.
    void setProgressBar(QProgressBar *bar) { m_bar = bar; }
    // Prepares the job from the session folder with the session's own video settings; false with the
    // reason (also when another writer holds the session). Nothing is written then.
    bool start(const QString &sessionDirectory, const ComposeOptions &options, QString *error);
    bool isRunning() const;
    ComposeRenderer *renderer() const { return m_renderer; }

public slots:
    void cancel();

signals:
    void logLine(const LogLine &line);
    void progressLabelChanged(const QString &text);
    // ok: the video is written; otherwise text says why (empty after a cancel).
    void finished(bool ok, const QString &videoFile, const QString &text);

private:
    void onFinished(ComposeRenderer::Outcome outcome);

    QWidget *m_window = nullptr;
    ComposeRenderer *m_renderer = nullptr;
    QProgressBar *m_bar = nullptr;
    QProgressDialog *m_dialog = nullptr;
    SessionLock m_lock;
};
