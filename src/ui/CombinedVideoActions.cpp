/*
 * Offers combined videos along two paths: refusal() vets the settings and sessionFinished() starts
 * a run from the choice in the box, while the menu action opens a dialog on a stored session. Both
 * paths share lastSession, which sessionFinished() sets and openTool() reads. The dialog has a run
 * of its own, so isComposing() speaks only for the run started after a session.
 */
#include "ui/CombinedVideoActions.h"

#include "acquisition/AcquisitionSettings.h"
#include "roi/SessionLoader.h"
#include "ui/CombinedVideoBox.h"
#include "ui/CombinedVideoDialog.h"
#include "ui/CombinedVideoRun.h"
#include "ui/DialogRunner.h"
#include "ui/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QMenu>

CombinedVideoActions::CombinedVideoActions(std::function<QString()> outputRootOf, QWidget *parentWindow)
    : QObject(parentWindow)
    , outputRoot(std::move(outputRootOf))
    , window(parentWindow)
    , box(new CombinedVideoBox(QStringLiteral("combinedVideo"), parentWindow))
    , run(new CombinedVideoRun(parentWindow))
{
    actionMake = new QAction(tr("Make combined video..."), this);
    actionMake->setObjectName(QStringLiteral("actionMakeCombinedVideo"));
    actionMake->setToolTip(tr("Make a side-by-side grid or a registered overlay of several datasources of a "
                              "stored session from its original frames."));
    connect(actionMake, &QAction::triggered, this, &CombinedVideoActions::openTool);
    connect(run, &CombinedVideoRun::logLine, this, &CombinedVideoActions::logLine);
    connect(run, &CombinedVideoRun::finished, this, [this](bool ok, const QString &, const QString &text) {
        // A cancel also arrives with ok false but with an empty text, so only a failure opens a
        // warning.
        if (!ok && !text.isEmpty())
            MessageBox::warning(window, tr("Combined video"), text);
    });
}

void CombinedVideoActions::addToMenu(QMenu *menu)
{
    menu->addAction(actionMake);
}

QString CombinedVideoActions::refusal(const AcquisitionSettings &settings) const
{
    if (!box->isWanted())
        return QString();
    if (!settings.keepFrames)
        return tr("A combined video is made from the original frames: keep the PNG frames, or choose no combined "
                  "video.");
    return box->refusal(settings.sources.size());
}

void CombinedVideoActions::sessionFinished(const QString &sessionDirectory, bool canceled)
{
    // Kept before the early return, so a canceled session, too, becomes the one the tool opens on.
    lastSession = sessionDirectory;
    if (canceled || !box->isWanted())
        return;
    LoadedSession session;
    QString error;
    QVector<int> sourceIds;
    if (Roi::readSessionFolder(sessionDirectory, &session, &error)) {
        for (const SessionSource &source : qAsConst(session.sources)) {
            if (!source.frames.isEmpty())
                sourceIds.append(source.sourceId);
        }
    }
    // A refused start emits no finished(), so the lambda in the constructor never sees it and the
    // reason has to be logged here.
    if (!run->start(sessionDirectory, box->options(sourceIds), &error))
        emit logLine(LogLine::error(QStringLiteral("ERROR combined video: %1").arg(error)));
}

void CombinedVideoActions::setRunning(bool running)
{
    actionMake->setEnabled(!running);
}

bool CombinedVideoActions::isComposing() const
{
    return run->isRunning();
}

void CombinedVideoActions::openTool()
{
    // Until a session has ended, the dialog only gets the output root as its starting folder and
    // nothing is loaded.
    CombinedVideoDialog dialog(lastSession.isEmpty() ? outputRoot() : lastSession, window);
    connect(&dialog, &CombinedVideoDialog::logLine, this, &CombinedVideoActions::logLine);
    if (!lastSession.isEmpty())
        dialog.loadSession(lastSession);
    DialogRunner::exec(&dialog);
}
