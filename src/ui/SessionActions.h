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
class SessionLibraryDialog;
class SessionReportDialog;

// File > Sessions..., File > Session report... and File > Resume session...: the library of sessions, the
// newest session's report and the resume of a stopped one, for the window that owns the engine.
class SessionActions : public QObject {
    Q_OBJECT

public:
    SessionActions(AcquisitionController *sessionEngine, LogView *logView, std::function<QString()> outputRootOf,
        QWidget *parentWindow);

    // In the menu after the action given, before whatever followed it.
    void addToMenu(QMenu *menu, QAction *after);

    QAction *reportAction() const { return actionSessionReport; }
    QAction *resumeAction() const { return actionResumeSession; }
    QAction *sessionsAction() const { return actionSessions; }

    // File > Sessions...: the library, with this session selected when it is listed.
    void showLibrary(const QString &selectedSession = QString());

    void showReportFor(const QString &sessionDirectory);
    // While a session runs nothing may resume one: the resume action and the report's "Retry failed" wait.
    void setRunning(bool running);
    // A log line about the newest session when it can be resumed.
    void noteResumableSession();

signals:
    void logLine(const LogLine &line);
    // The engine took the resumed session; the log holds only its lines.
    void resumed();
    // What the library asks of the window.
    void openFolderRequested(const QString &directory);
    void playVideoRequested(const QString &file);
    void roiToolRequested(const QString &directory);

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
    QAction *actionSessions = nullptr;
    SessionLibraryDialog *libraryDialog = nullptr;
    SessionReportDialog *sessionReportDialog = nullptr;
};
