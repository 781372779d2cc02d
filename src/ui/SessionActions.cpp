/*
 * Puts three menu actions in front of a session library dialog, a report dialog and the
 * acquisition engine. Both dialogs are created on first use and then kept, so their signals are
 * connected once and code outside their creators must test the pointers for null. A resume asked
 * for by the library or by the report's retry ends in resumeFolder(), which analyses the folder,
 * may ask for confirmation, and brackets the engine's start with calls on the log. The output root
 * is a callback asked at each use, so a changed folder takes effect the next time an action runs.
 */
#include "ui/SessionActions.h"

#include "acquisition/AcquisitionController.h"
#include "acquisition/PlanEstimate.h"
#include "acquisition/SessionResume.h"
#include "ui/LogView.h"
#include "ui/MessageBox.h"
#include "ui/SessionLibraryDialog.h"
#include "ui/SessionReportDialog.h"
#include "ui/VideoFinder.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QWidget>

namespace {

// For text shown to the user only; the paths handed to the dialogs and the engine keep Qt's
// separators.
QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The newest session by its resume record, when it ended canceled or never ended; else empty.
QString resumableSession(const QString &outputRoot)
{
    // Session folders lie directly under the output root: no walk through their frames.
    QString newest;
    // Stays invalid until the first record is found, which is why the loop tests newest.isEmpty()
    // before it compares times.
    QDateTime newestTime;
    const QDir root(outputRoot);
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        const QFileInfo record(root.absoluteFilePath(folder + QStringLiteral("/resume.json")));
        // Age is the modification time of resume.json, not the folder's name or date. The
        // comparison is strict, so of two records with the same time the one listed first stays.
        if (record.isFile() && (newest.isEmpty() || record.lastModified() > newestTime)) {
            newest = record.absolutePath();
            newestTime = record.lastModified();
        }
    }
    if (newest.isEmpty())
        return QString();
    // Only the newest record is analysed. If that session cannot go on, the result is empty even
    // when an older one could be resumed.
    const ResumeAnalysis analysis = analyzeResume(newest, false, false);
    return analysis.status == ResumeAnalysis::Ready ? newest : QString();
}

} // namespace

// The window is the parent of this object and of the three actions, so it owns them all.
SessionActions::SessionActions(AcquisitionController *sessionEngine, LogView *logView,
    std::function<QString()> outputRootOf, QWidget *parentWindow)
    : QObject(parentWindow)
    , engine(sessionEngine)
    , log(logView)
    , outputRoot(std::move(outputRootOf))
    , window(parentWindow)
{
    actionSessionReport
        = new QAction(QIcon(QStringLiteral(":/Zel/images/clock.png")), tr("Session report..."), parentWindow);
    actionSessionReport->setObjectName(QStringLiteral("actionSessionReport"));
    actionSessionReport->setToolTip(tr("Show the timeline and the gap report of the newest session under the Zel "
                                       "output directory."));
    actionResumeSession
        = new QAction(QIcon(QStringLiteral(":/Zel/images/ciak.png")), tr("Resume session..."), parentWindow);
    actionResumeSession->setObjectName(QStringLiteral("actionResumeSession"));
    actionResumeSession->setToolTip(tr("Continue a session that was stopped, killed or cut off, in its own folder, "
                                       "with the settings and the plan it started with."));
    actionSessions = new QAction(QIcon(QStringLiteral(":/Zel/images/fileopen.png")), tr("Sessions..."), parentWindow);
    actionSessions->setObjectName(QStringLiteral("actionSessions"));
    actionSessions->setToolTip(tr("Every session under the output folder, newest first: open, play, report, resume, "
                                  "retry failed, re-render, ROI tool or delete."));
    // The lambda drops the bool that triggered() carries, so that showLibrary() runs with its
    // default empty selection.
    connect(actionSessions, &QAction::triggered, this, [this] { showLibrary(); });
    connect(actionSessionReport, &QAction::triggered, this, &SessionActions::showSessionReport);
    connect(actionResumeSession, &QAction::triggered, this, &SessionActions::resumeSession);
}

// Works backwards: each action is inserted before the one added just ahead of it, so the menu
// reads Sessions, Resume session, Session report.
void SessionActions::addToMenu(QMenu *menu, QAction *after)
{
    const QList<QAction *> actions = menu->actions();
    const int index = actions.indexOf(after);
    // With five actions and the given one at index 4, value(5, nullptr) is null and insertAction()
    // appends. An action that is not in the menu gives index -1, so the three go to the top.
    menu->insertAction(actions.value(index + 1, nullptr), actionSessionReport);
    menu->insertAction(actionSessionReport, actionResumeSession);
    menu->insertAction(actionResumeSession, actionSessions);
}

void SessionActions::noteResumableSession()
{
    const QString newest = resumableSession(outputRoot());
    if (newest.isEmpty())
        return;
    // A session.json beside the resume record means the session was stopped in an orderly way;
    // without it the run was cut off before its end.
    const bool canceled = QFileInfo::exists(QDir(newest).filePath(QStringLiteral("session.json")));
    emit logLine(LogLine::info(
        QStringLiteral("The newest session %1 %2; File > Resume session... continues it.")
            .arg(nativePath(newest), canceled ? QStringLiteral("was stopped") : QStringLiteral("was interrupted"))));
}

void SessionActions::resumeSession()
{
    // The action is disabled through setRunning() as well; this check holds even if that call has
    // not come yet.
    if (engine->isRunning())
        return;
    // The library shows what each session is before one is picked; the newest that can go on comes selected.
    showLibrary(resumableSession(outputRoot()));
}

// Opens the one library dialog, or brings it back with fresh contents. An empty selectedSession
// leaves the choice of row to the dialog's refresh.
void SessionActions::showLibrary(const QString &selectedSession)
{
    if (!libraryDialog) {
        libraryDialog = new SessionLibraryDialog(window);
        connect(libraryDialog, &SessionLibraryDialog::logLine, this, &SessionActions::logLine);
        connect(libraryDialog, &SessionLibraryDialog::reportRequested, this, &SessionActions::showReportFor);
        connect(libraryDialog, &SessionLibraryDialog::resumeRequested, this, &SessionActions::resumeFolder);
        connect(libraryDialog, &SessionLibraryDialog::openFolderRequested, this, &SessionActions::openFolderRequested);
        connect(libraryDialog, &SessionLibraryDialog::playVideoRequested, this, &SessionActions::playVideoRequested);
        connect(libraryDialog, &SessionLibraryDialog::roiToolRequested, this, &SessionActions::roiToolRequested);
    }
    // The order matters: setOutputRoot() scans the folder and fills the table, and only then can
    // selectSession() find a row. Selecting first would search the list of the previous scan.
    libraryDialog->setEngineRunning(engine->isRunning());
    libraryDialog->setOutputRoot(outputRoot());
    if (!selectedSession.isEmpty())
        libraryDialog->selectSession(selectedSession);
    libraryDialog->show();
    libraryDialog->raise();
}

// The common end of every resume. With retryFailed set, the analysis and the engine both get the
// flag, so they must be passed the same value.
void SessionActions::resumeFolder(const QString &folder, bool retryFailed)
{
    if (engine->isRunning())
        return;
    const QString title = QStringLiteral("Resume session");
    const ResumeAnalysis analysis = analyzeResumeForWriting(folder, retryFailed);
    if (analysis.status != ResumeAnalysis::Ready) {
        MessageBox::warning(window, title, analysis.message);
        return;
    }
    // The estimate covers the lookups still to be done, not the whole plan, so a nearly finished
    // large session is judged by its remainder.
    const PlanEstimate estimate(analysis.remainingLookups, analysis.record.settings.imageWidth);
    if (estimate.needsConfirmation()
        && MessageBox::question(window, title, estimate.confirmationText() + QStringLiteral("\n\nResume this session?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;

    // Must come before the engine starts. Each path from here calls exactly one of
    // forgetSession(), when the start is refused, or keepOnlySession(), when it succeeds.
    log->beginSession();
    QString error;
    if (engine->resume(analysis, retryFailed, &error) != AcquisitionController::ResumeStart::Started) {
        log->forgetSession();
        MessageBox::warning(window, title, error);
        return;
    }
    log->keepOnlySession();
    // Emitted after keepOnlySession(), so receivers find the log already reduced to this session.
    emit resumed();
}

void SessionActions::showSessionReport()
{
    const QString latest = VideoFinder::latestSessionDirectory(outputRoot());
    if (latest.isEmpty()) {
        MessageBox::warning(window, QStringLiteral("Session report"),
            QStringLiteral("No session found under:\n%1").arg(nativePath(outputRoot())));
        return;
    }
    showReportFor(latest);
}

void SessionActions::showReportFor(const QString &sessionDirectory)
{
    if (!sessionReportDialog) {
        sessionReportDialog = new SessionReportDialog(window);
        // A dialog created now has missed earlier setRunning() calls, so it takes its first state
        // from the engine; setRunning() keeps it current afterwards.
        sessionReportDialog->setRetryAllowed(!engine->isRunning());
        connect(sessionReportDialog, &SessionReportDialog::retryFailedRequested, this,
            [this](const QString &directory) { resumeFolder(directory, true); });
    }
    sessionReportDialog->showSession(sessionDirectory);
    sessionReportDialog->show();
    sessionReportDialog->raise();
}

// The Sessions and Session report actions stay enabled during a run, since opening those dialogs
// starts no writing.
void SessionActions::setRunning(bool running)
{
    actionResumeSession->setEnabled(!running);
    if (sessionReportDialog)
        sessionReportDialog->setRetryAllowed(!running);
    // A hidden library is not rescanned here; showLibrary() reads the folder again before it shows
    // the dialog.
    if (libraryDialog) {
        libraryDialog->setEngineRunning(running);
        // A session that ended (or began) changes the library.
        if (libraryDialog->isVisible())
            libraryDialog->refresh();
    }
}
