/*
 * Lists the sessions found under the output root and offers what the selected one allows. Rows
 * change only through refresh(), which scans the root, resets the model and puts the selection
 * back; selection changes and model resets both lead to updateButtons(), the single place that
 * enables or disables the session buttons. Most buttons just emit a signal with the selected
 * folder for the owner to act on. Re-rendering runs in a SessionRender object that reports back by
 * signals, while deletion runs here under a session lock.
 */
#include "ui/SessionLibraryDialog.h"

#include "acquisition/RenderPlan.h"
#include "acquisition/SessionLibrary.h"
#include "acquisition/SessionRender.h"
#include "app/SessionLock.h"
#include "ui/DialogRunner.h"
#include "ui/MessageBox.h"
#include "ui/RenderOptionsDialog.h"
#include "ui/SessionLibraryModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

SessionLibraryDialog::SessionLibraryDialog(QWidget *parent)
    : QDialog(parent)
    , libraryModel(new SessionLibraryModel(this))
{
    setObjectName(QStringLiteral("SessionLibraryDialog"));
    setWindowTitle(tr("Sessions"));
    auto *layout = new QVBoxLayout(this);

    table = new QTableView(this);
    table->setObjectName(QStringLiteral("sessionsTable"));
    // The model must be set before the rest: the per-column header mode needs an existing column,
    // and setModel() creates the selection model that is connected further down.
    table->setModel(libraryModel);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setIconSize(QSize(SessionLibraryModel::THUMBNAIL_WIDTH, 80));
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(false);
    // This overload sets all columns at once, so the exception for the datasources has to follow
    // it.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The datasources take what the other columns leave; a long list shows whole in the tool tip.
    table->horizontalHeader()->setSectionResizeMode(SessionLibraryModel::DatasourcesColumn, QHeaderView::Stretch);
    layout->addWidget(table, 1);

    auto *buttons = new QGridLayout;
    openFolderButton = addButton(QStringLiteral("openFolderButton"), tr("Open folder"),
        tr("Open the session folder with the desktop's file manager."));
    playVideoButton = addButton(QStringLiteral("playVideoButton"), tr("Play video"),
        tr("Play the session's first video with the desktop's player."));
    reportButton
        = addButton(QStringLiteral("reportButton"), tr("Report"), tr("Show the session's timeline and gap report."));
    resumeButton = addButton(QStringLiteral("resumeButton"), tr("Resume"),
        tr("Continue a stopped or interrupted session with the settings and plan it started with."));
    retryFailedButton = addButton(QStringLiteral("retryFailedButton"), tr("Retry failed"),
        tr("Look up again the requests that ended LOOKUP_ERROR, DOWNLOAD_ERROR or CORRUPT_IMAGE."));
    renderButton = addButton(QStringLiteral("renderButton"), tr("Re-render..."),
        tr("Make the videos again from the stored frames, with other settings; nothing is downloaded."));
    roiToolButton
        = addButton(QStringLiteral("roiToolButton"), tr("ROI tool..."), tr("Open the session in the ROI video tool."));
    deleteButton = addButton(QStringLiteral("deleteButton"), tr("Delete..."),
        tr("Move the session folder to the desktop's trash, after a confirmation."));
    refreshButton = addButton(QStringLiteral("refreshButton"), tr("Refresh"), tr("Read the output folder again."));
    auto *closeButton = addButton(QStringLiteral("closeButton"), tr("Close"), QString());
    // The order on screen differs from the order of creation: the first row holds the buttons that
    // leave the session as it is, the second those that write or delete, then Close.
    const QList<QPushButton *> order { openFolderButton, playVideoButton, reportButton, roiToolButton, refreshButton,
        resumeButton, retryFailedButton, renderButton, deleteButton, closeButton };
    // Five buttons to a row: index 7, Re-render, lands in row 7 / 5 = 1, column 7 % 5 = 2.
    for (int i = 0; i < order.size(); ++i)
        buttons->addWidget(order.at(i), i / 5, i % 5);
    layout->addLayout(buttons);

    auto *statusRow = new QHBoxLayout;
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("libraryStatusLabel"));
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    renderProgress = new QProgressBar(this);
    renderProgress->setObjectName(QStringLiteral("renderProgress"));
    renderProgress->setVisible(false);
    statusRow->addWidget(statusLabel, 1);
    statusRow->addWidget(renderProgress);
    layout->addLayout(statusRow);

    connect(
        table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SessionLibraryDialog::updateButtons);
    // A model reset clears the selection without a selectionChanged signal, so without this
    // connection the buttons would keep the state of a row that is gone.
    connect(libraryModel, &QAbstractItemModel::modelReset, this, &SessionLibraryDialog::updateButtons);
    connect(openFolderButton, &QPushButton::clicked, this, [this] { emit openFolderRequested(selectedSession()); });
    // The entry is looked up at the click, not when connecting. value(0) gives an empty string for
    // a session without videos, where updateButtons() keeps the button disabled.
    connect(playVideoButton, &QPushButton::clicked, this, [this] {
        if (const SessionLibraryEntry *entry = selectedEntry())
            emit playVideoRequested(entry->videoFiles.value(0));
    });
    connect(reportButton, &QPushButton::clicked, this, [this] { emit reportRequested(selectedSession()); });
    // Resume and Retry failed share one signal; the flag alone tells them apart.
    connect(resumeButton, &QPushButton::clicked, this, [this] { emit resumeRequested(selectedSession(), false); });
    connect(retryFailedButton, &QPushButton::clicked, this, [this] { emit resumeRequested(selectedSession(), true); });
    connect(roiToolButton, &QPushButton::clicked, this, [this] { emit roiToolRequested(selectedSession()); });
    connect(renderButton, &QPushButton::clicked, this, &SessionLibraryDialog::renderSelected);
    connect(deleteButton, &QPushButton::clicked, this, &SessionLibraryDialog::deleteSelected);
    connect(refreshButton, &QPushButton::clicked, this, &SessionLibraryDialog::refresh);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(table, &QTableView::doubleClicked, this, [this] { emit reportRequested(selectedSession()); });
    resize(1220, 620);
    // Nothing is selected yet, so this starts the session buttons disabled.
    updateButtons();
}

QPushButton *SessionLibraryDialog::addButton(const QString &name, const QString &text, const QString &toolTip)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the table
    // could then press one of them.
    button->setAutoDefault(false);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

// Rescans even when the root is unchanged; SessionActions::showLibrary() relies on this to show
// sessions added since the last time.
void SessionLibraryDialog::setOutputRoot(const QString &outputRoot)
{
    root = outputRoot;
    refresh();
}

void SessionLibraryDialog::refresh()
{
    // Has to be read before setEntries(), whose reset clears the selection.
    const QString selected = selectedSession();
    const QVector<SessionLibraryEntry> entries = scanSessionLibrary(root);
    libraryModel->setEntries(entries);
    // Summed in 64 bits, as an int would overflow past 2,147,483,647 bytes.
    qint64 bytes = 0;
    for (const SessionLibraryEntry &entry : entries)
        bytes += entry.diskBytes;
    // The path and the size go in through one arg() call, so a folder name that contains "%2" is
    // not taken for a placeholder.
    statusLabel->setText(entries.isEmpty() ? tr("No session under %1.").arg(nativePath(root))
                                           : tr("%n session(s) under %1, %2 on disk.", nullptr, entries.size())
                                                 .arg(nativePath(root), diskSizeText(bytes)));
    // Falls back to the first row when nothing was selected or the session has gone, for example
    // after a deletion. An empty list leaves no selection.
    if (!selectSession(selected) && !entries.isEmpty())
        table->selectRow(0);
    table->resizeColumnsToContents();
}

bool SessionLibraryDialog::selectSession(const QString &directory)
{
    // The empty string is caught here because rowOf() makes paths absolute, and an empty path
    // would turn into the working directory.
    const int row = directory.isEmpty() ? -1 : libraryModel->rowOf(directory);
    if (row < 0)
        return false;
    table->selectRow(row);
    table->scrollTo(libraryModel->index(row, 0));
    return true;
}

// Returns a pointer into the model's list, or null without a selection. It does not outlive the
// next refresh(), so copy what is needed before opening a message box or anything else that runs
// an event loop.
const SessionLibraryEntry *SessionLibraryDialog::selectedEntry() const
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    // The row is checked against the list as well, since a selection may briefly refer to rows
    // that a reset has just removed.
    if (rows.isEmpty() || rows.constFirst().row() >= libraryModel->entries().size())
        return nullptr;
    return &libraryModel->entries().at(rows.constFirst().row());
}

// Empty when no row is selected; renderSelected() and refresh() treat that as no session.
QString SessionLibraryDialog::selectedSession() const
{
    const SessionLibraryEntry *entry = selectedEntry();
    return entry ? entry->directory : QString();
}

// The dialog does not ask the engine itself: the owner must call this whenever a run starts or
// ends, or the buttons keep the old state.
void SessionLibraryDialog::setEngineRunning(bool running)
{
    engineRunning = running;
    updateButtons();
}

bool SessionLibraryDialog::isRendering() const
{
    // The render object exists only after the first re-render was asked for, hence the null test.
    return render && render->isRunning();
}

void SessionLibraryDialog::updateButtons()
{
    const SessionLibraryEntry *entry = selectedEntry();
    // mayWrite and ended both include this test, so wherever they are true the entry is not null
    // and can be read in the conditions that follow.
    const bool readable = entry && entry->status != QLatin1String("unreadable");
    // One writer at a time: the window's engine and a re-render each lock the whole dialog's writers.
    const bool mayWrite = readable && !engineRunning && !isRendering();
    const bool ended = readable && entry->hasSessionRecord;
    openFolderButton->setEnabled(entry != nullptr);
    playVideoButton->setEnabled(entry && !entry->videoFiles.isEmpty());
    reportButton->setEnabled(readable);
    roiToolButton->setEnabled(readable);
    // A session whose status is "failed lookups left" has nothing to resume but something to
    // retry: with a resume record and 3 failed lookups, Resume is disabled and Retry failed is
    // enabled.
    resumeButton->setEnabled(mayWrite && entry->hasResumeRecord && entry->status != QLatin1String("completed")
        && entry->status != QLatin1String("failed lookups left"));
    retryFailedButton->setEnabled(mayWrite && entry->hasResumeRecord && entry->failedLookups > 0);
    // Needs the session record and at least one accepted frame, as the videos are made from stored
    // frames.
    renderButton->setEnabled(mayWrite && ended && entry->acceptedFrames > 0);
    // Tests the entry and not readable, so that a session with unreadable records can still be
    // deleted.
    deleteButton->setEnabled(entry && !engineRunning && !isRendering());
}

void SessionLibraryDialog::renderSelected()
{
    const QString directory = selectedSession();
    if (directory.isEmpty())
        return;
    // This plan, made with a default request, serves only to read the recorded settings that fill
    // the dialog and to report early that a session cannot be rendered.
    RenderPlan plan;
    QString error;
    if (!planSessionRender(directory, RenderRequest(), &plan, &error)) {
        MessageBox::warning(this, tr("Re-render"), error);
        return;
    }
    // exec() runs its own event loop, in which the parent, and the options dialog with it, may be
    // destroyed. The QPointer then becomes null, and the method returns without touching any
    // member.
    QPointer<RenderOptionsDialog> options
        = new RenderOptionsDialog(QFileInfo(directory).fileName(), plan.recorded, this);
    const int answer = DialogRunner::exec(options.data());
    if (!options)
        return;
    // Copied out before the delete, since the values live in the dialog's widgets.
    const RenderRequest request = options->request();
    delete options.data();
    if (answer == QDialog::Accepted)
        startRender(directory, request);
}

bool SessionLibraryDialog::startRender(const QString &directory, const RenderRequest &request)
{
    if (isRendering())
        return false;
    // Created and connected once, then reused; connecting on every start would make each signal
    // arrive several times.
    if (!render) {
        render = new SessionRender(this);
        connect(render, &SessionRender::logLine, this, &SessionLibraryDialog::logLine);
        connect(render, &SessionRender::stateChanged, this,
            [this](const QString &state) { statusLabel->setText(tr("Re-render: %1").arg(state)); });
        connect(render, &SessionRender::progressChanged, this, [this](int value, int maximum) {
            // A range of 0 to 0 makes the bar a busy indicator, so a maximum of 0 is raised to 1.
            renderProgress->setRange(0, std::max(1, maximum));
            renderProgress->setValue(value);
        });
        connect(render, &SessionRender::finished, this, &SessionLibraryDialog::onRenderFinished);
    }
    QString error;
    if (render->start(directory, request, &error) != SessionRender::Start::Started) {
        MessageBox::warning(this, tr("Re-render"), error);
        return false;
    }
    // Set only once the render has started; onRenderFinished() uses it to find the session again,
    // whatever row is selected by then.
    renderDirectory = directory;
    // Shows the bar as busy until the first progressChanged gives a real maximum.
    renderProgress->setRange(0, 0);
    renderProgress->setVisible(true);
    statusLabel->setText(tr("Re-rendering %1...").arg(QFileInfo(directory).fileName()));
    updateButtons();
    return true;
}

void SessionLibraryDialog::onRenderFinished(bool ok)
{
    renderProgress->setVisible(false);
    const QString name = QFileInfo(renderDirectory).fileName();
    // refresh() writes its own summary into the status label, so the result text has to be set
    // after it. It also restores the user's current row, which selectSession() then replaces with
    // the rendered session.
    refresh();
    selectSession(renderDirectory);
    statusLabel->setText(ok
            ? tr("Re-render of %1 completed.").arg(name)
            : tr("Re-render of %1 did not complete; the session is as it was (see the log).").arg(name));
    updateButtons();
}

void SessionLibraryDialog::deleteSelected()
{
    const SessionLibraryEntry *entry = selectedEntry();
    // Repeats the conditions of the Delete button because the method is public and can be called
    // without it.
    if (!entry || engineRunning || isRendering())
        return;
    // Copied because the questions below run an event loop, in which a refresh may replace the
    // entries.
    const QString directory = entry->directory;
    const QString title = tr("Delete session");
    if (MessageBox::question(this, title,
            tr("Delete the session %1 (%2, %3)?\n\nThe folder goes to the desktop's trash.")
                .arg(nativePath(directory), entry->status, diskSizeText(entry->diskBytes)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Nothing may be writing the session while it goes.
    SessionLock lock;
    QString error;
    if (!lock.acquire(directory, QStringLiteral("deletion"), &error)) {
        MessageBox::warning(this, title, error);
        return;
    }
    QString trashed;
    // On success trashed receives the folder's new path for the log. On failure a second question,
    // again with No as its default, guards the permanent removal.
    if (QFile::moveToTrash(directory, &trashed)) {
        emit logLine(LogLine::info(
            QStringLiteral("Session %1 moved to the trash: %2").arg(nativePath(directory), nativePath(trashed))));
    } else if (MessageBox::question(this, title,
                   tr("The desktop has no trash for %1.\n\nDelete it for good?").arg(nativePath(directory)),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes) {
        lock.release();
        // removeRecursively() returns false when something could not be removed, though other
        // files may be gone already, so the list is read again in that case too.
        if (!QDir(directory).removeRecursively()) {
            MessageBox::warning(this, title, tr("%1 could not be deleted completely.").arg(nativePath(directory)));
            refresh();
            return;
        }
        emit logLine(LogLine::info(QStringLiteral("Session %1 deleted.").arg(nativePath(directory))));
    } else {
        // Both ways of deleting were turned down or failed and the folder is still there, so no
        // refresh is needed.
        return;
    }
    refresh();
}
