#pragma once

#include "app/LogLine.h"

#include <QObject>
#include <QString>
#include <functional>

class AcquisitionController;
class LogView;
class QAction;
class QMenu;
class QWidget;
class SessionReportDialog;

// File > Session report... and File > Resume session...: the newest session's report and the resume of a
// stopped one, for the window that owns the engine.
class SessionActions : public QObject {
    Q_OBJECT

public:
    SessionActions(AcquisitionController *sessionEngine, LogView *logView, std::function<QString()> outputRootOf,
        QWidget *parentWindow);

    // In the menu after the action given, before whatever followed it.
    void addToMenu(QMenu *menu, QAction *after);

    QAction *reportAction() const { return actionSessionReport; }
    QAction *resumeAction() const { return actionResumeSession; }

    void showReportFor(const QString &sessionDirectory);
    // While a session runs nothing may resume one: the resume action and the report's "Retry failed" wait.
    void setRunning(bool running);
    // A log line about the newest session when it can be resumed.
    void noteResumableSession();

signals:
    void logLine(const LogLine &line);
    // The engine took the resumed session; the log holds only its lines.
    void resumed();

private:
    void showSessionReport();
    void resumeSession();
    void resumeFolder(const QString &folder, bool retryFailed);

    AcquisitionController *engine = nullptr;
    LogView *log = nullptr;
    std::function<QString()> outputRoot;
    QWidget *window = nullptr;
    QAction *actionSessionReport = nullptr;
    QAction *actionResumeSession = nullptr;
    SessionReportDialog *sessionReportDialog = nullptr;
};
