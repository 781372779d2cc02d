/*
 * Lets the user pick datasources of a stored session and renders them into one video.
 * loadSession() fills the list and the time line combo, make() turns the checked items and the
 * options into a job for m_run, and onFinished() unlocks the dialog and reports the result. Each
 * datasource id travels as item data from the session to the job. The Make button is enabled only
 * after a load has found at least two datasources with frames.
 */
#include "ui/CombinedVideoDialog.h"

#include "roi/SessionLoader.h"
#include "ui/CombinedVideoBox.h"
#include "ui/CombinedVideoRun.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CombinedVideoDialog::CombinedVideoDialog(const QString &startFolder, QWidget *parent)
    : QDialog(parent)
    , m_folder(startFolder)
{
    setObjectName(QStringLiteral("combinedVideoDialog"));
    setWindowTitle(tr("Combined video"));
    auto *layout = new QVBoxLayout(this);
    auto *sessionRow = new QHBoxLayout();
    m_sessionEdit = new QLineEdit(this);
    m_sessionEdit->setObjectName(QStringLiteral("combinedSessionEdit"));
    m_sessionEdit->setReadOnly(true);
    m_sessionEdit->setPlaceholderText(tr("Choose a session folder"));
    auto *browseButton = new QPushButton(tr("Session..."), this);
    browseButton->setObjectName(QStringLiteral("combinedBrowseButton"));
    sessionRow->addWidget(m_sessionEdit, 1);
    sessionRow->addWidget(browseButton);
    layout->addLayout(sessionRow);

    m_sources = new QListWidget(this);
    m_sources->setObjectName(QStringLiteral("combinedSourceList"));
    m_sources->setToolTip(tr("The checked datasources, in this order: panels row by row, or the overlay's layers "
                             "with the first as the base."));
    layout->addWidget(new QLabel(tr("Datasources with original frames:"), this));
    layout->addWidget(m_sources, 1);

    // A settings group of its own keeps the choices made here apart from those of the window's
    // box.
    m_options = new CombinedVideoBox(QStringLiteral("combinedVideoTool"), this);
    // In this dialog a video is always wanted: "None" is not a choice here.
    m_options->kindCombo()->removeItem(0);
    // The box lays itself out with a QFormLayout, and the time line row is put into that form. If
    // the box changed its layout class, this cast would give null and insertRow() would crash.
    auto *leadForm = qobject_cast<QFormLayout *>(m_options->layout());
    m_lead = new QComboBox(m_options);
    m_lead->setObjectName(QStringLiteral("combinedLeadCombo"));
    m_lead->setToolTip(tr("One output frame per step of the session's cadence, or per accepted frame of one "
                          "datasource."));
    // Row 1 is directly below the kind. Being inside the box, the combo is also disabled with it
    // during a run.
    leadForm->insertRow(1, tr("Time line:"), m_lead);
    layout->addWidget(m_options);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("combinedProgress"));
    m_progress->setValue(0);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("combinedStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout();
    m_make = new QPushButton(tr("Make video"), this);
    m_make->setObjectName(QStringLiteral("combinedMakeButton"));
    m_make->setDefault(true);
    m_close = new QPushButton(tr("Close"), this);
    m_close->setObjectName(QStringLiteral("combinedCloseButton"));
    buttons->addStretch(1);
    buttons->addWidget(m_make);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    m_run = new CombinedVideoRun(this);
    // Set before any start(), because a run without a bar opens a progress dialog of its own.
    m_run->setProgressBar(m_progress);
    connect(m_run, &CombinedVideoRun::logLine, this, &CombinedVideoDialog::logLine);
    connect(m_run, &CombinedVideoRun::progressLabelChanged, this, [this](const QString &text) {
        // Progress labels can have several lines; the status shows them on one, so "A\nB" reads
        // "A: B".
        m_status->setText(QString(text).replace(QLatin1Char('\n'), QStringLiteral(": ")));
    });
    connect(m_run, &CombinedVideoRun::finished, this, &CombinedVideoDialog::onFinished);
    connect(browseButton, &QPushButton::clicked, this, &CombinedVideoDialog::browse);
    connect(m_make, &QPushButton::clicked, this, &CombinedVideoDialog::make);
    connect(m_close, &QPushButton::clicked, this, &CombinedVideoDialog::reject);
    resize(520, 560);
    m_make->setEnabled(false);
}

bool CombinedVideoDialog::loadSession(const QString &folder)
{
    LoadedSession session;
    QString error;
    // The old content goes first, so a folder that cannot be read leaves an empty list and a
    // disabled Make button rather than the previous session's datasources under a new path.
    m_sources->clear();
    m_lead->clear();
    // The -1 stands for the session's cadence and is handed on as leadSourceId; the other entries
    // carry a datasource id.
    m_lead->addItem(tr("Session cadence"), -1);
    m_make->setEnabled(false);
    m_sessionEdit->setText(QDir::toNativeSeparators(folder));
    if (!Roi::readSessionFolder(folder, &session, &error)) {
        m_status->setText(error);
        return false;
    }
    // Taken over only after a successful read, so after a failed one m_folder still names the
    // earlier folder. It is set before the count is checked: a session with one datasource is
    // refused, but browsing starts from it next time.
    m_folder = session.directory;
    for (const SessionSource &source : qAsConst(session.sources)) {
        if (source.frames.isEmpty())
            continue;
        auto *item = new QListWidgetItem(
            tr("%1 (%2): %3 frame(s)").arg(source.nickname).arg(source.sourceId).arg(source.frames.size()), m_sources);
        item->setData(Qt::UserRole, source.sourceId);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        // Every datasource with frames is offered as the lead, whether or not it stays checked in
        // the list.
        m_lead->addItem(source.nickname, source.sourceId);
    }
    if (m_sources->count() < 2) {
        m_status->setText(tr("This session has %1 datasource(s) with original frames; a combined video needs two.")
                              .arg(m_sources->count()));
        return false;
    }
    m_status->setText(tr("Session loaded: %1 datasource(s) with original frames.").arg(m_sources->count()));
    m_make->setEnabled(true);
    return true;
}

void CombinedVideoDialog::browse()
{
    const QString folder = FileDialog::getExistingDirectory(this, tr("Session folder"), m_folder);
    if (!folder.isEmpty())
        loadSession(folder);
}

QVector<int> CombinedVideoDialog::checkedSources() const
{
    QVector<int> ids;
    for (int i = 0; i < m_sources->count(); ++i) {
        if (m_sources->item(i)->checkState() == Qt::Checked)
            ids.append(m_sources->item(i)->data(Qt::UserRole).toInt());
    }
    // The ids come in list order, which is the session's order; for an overlay the first checked
    // one therefore becomes the base.
    return ids;
}

void CombinedVideoDialog::make()
{
    const QVector<int> ids = checkedSources();
    // Loading guaranteed two datasources in the list, but the user may have unchecked some, so the
    // count is judged again here, together with the kind and layout.
    const QString refusal = m_options->refusal(ids.size());
    if (!refusal.isEmpty()) {
        MessageBox::warning(this, tr("Combined video"), refusal);
        return;
    }
    ComposeOptions options = m_options->options(ids);
    options.leadSourceId = m_lead->currentData().toInt();
    // Cleared only once the choice is accepted: a refusal above keeps the last video's name, while
    // a failed start leaves it empty.
    m_created.clear();
    QString error;
    if (!m_run->start(m_folder, options, &error)) {
        MessageBox::warning(this, tr("Combined video"), error);
        return;
    }
    // Locking after start() works because finished() comes later, from the event loop. If it were
    // emitted inside start(), onFinished() would unlock first and this line would leave the dialog
    // locked.
    setRunning(true);
}

void CombinedVideoDialog::onFinished(bool ok, const QString &videoFile, const QString &text)
{
    setRunning(false);
    if (ok) {
        m_created = videoFile;
        m_status->setText(tr("Combined video completed: %1").arg(QDir::toNativeSeparators(videoFile)));
        return;
    }
    m_progress->setValue(0);
    // An empty text means a cancel, which is shown in the status only; a failure gets a message
    // box as well.
    m_status->setText(text.isEmpty() ? tr("Canceled.") : text);
    if (!text.isEmpty())
        MessageBox::warning(this, tr("Combined video"), text);
}

void CombinedVideoDialog::setRunning(bool running)
{
    m_make->setEnabled(!running);
    m_sources->setEnabled(!running);
    m_options->setEnabled(!running);
    // Only the label changes: the button stays connected to reject(), which decides between
    // canceling and closing.
    m_close->setText(running ? tr("Cancel") : tr("Close"));
}

void CombinedVideoDialog::reject()
{
    // Closing while it runs cancels; the dialog closes once the renderer has cleaned up.
    if (m_run->isRunning()) {
        // This only asks for the cancel and leaves the dialog open. onFinished() then unlocks the
        // controls, and a reject() after that reaches QDialog and closes it.
        m_run->cancel();
        return;
    }
    QDialog::reject();
}
