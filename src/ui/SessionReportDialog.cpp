/*
 * Shows the timeline picture of one session above its text report and offers to retry what failed.
 * showSession reads the report from the session folder, counts the failed lookups and fills both
 * parts. The retry button depends on that count and on the permission given through
 * setRetryAllowed, so both paths end in updateRetryButton. The dialog does not retry anything
 * itself: a click emits a signal with the folder.
 */
#include "ui/SessionReportDialog.h"

#include "acquisition/ManifestStatus.h"
#include "acquisition/SessionReport.h"
#include "annotation/SessionTimeline.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

SessionReportDialog::SessionReportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionReportDialog"));
    setWindowTitle(tr("Session report"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("sessionReportLayout"));

    timelineLabel = new QLabel(this);
    timelineLabel->setObjectName(QStringLiteral("timelineLabel"));
    timelineLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    timelineArea = new QScrollArea(this);
    timelineArea->setObjectName(QStringLiteral("timelineArea"));
    timelineArea->setWidget(timelineLabel);
    // The label keeps its own size, so a large picture scrolls instead of being squeezed. In
    // return showSession has to call adjustSize whenever the content changes.
    timelineArea->setWidgetResizable(false);
    timelineArea->setBackgroundRole(QPalette::Base);
    layout->addWidget(timelineArea, 3);

    reportText = new QPlainTextEdit(this);
    reportText->setObjectName(QStringLiteral("reportText"));
    reportText->setReadOnly(true);
    reportText->setLineWrapMode(QPlainTextEdit::NoWrap);
    reportText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(reportText, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    retryButton = buttons->addButton(tr("Retry failed"), QDialogButtonBox::ActionRole);
    retryButton->setObjectName(QStringLiteral("retryFailedButton"));
    retryButton->setEnabled(false);
    connect(retryButton, &QPushButton::clicked, this, [this] {
        if (failed > 0 && retryAllowed)
            emit retryFailedRequested(directory);
    });
    layout->addWidget(buttons);
    resize(1240, 640);
}

bool SessionReportDialog::showSession(const QString &sessionDirectory)
{
    // Folder and count are replaced before reading, so after a failed read the dialog already
    // refers to the new folder and not to the session shown before.
    directory = sessionDirectory;
    failed = 0;
    SessionReport report;
    QString error;
    const bool read = readSessionReport(sessionDirectory, &report, &error);
    // Lookups are counted one by one: a datasource with three failed ones adds three.
    for (const SessionReportSource &source : qAsConst(report.sources)) {
        for (const GapLookup &lookup : source.lookups)
            failed += isFailedStatus(lookup.status) ? 1 : 0;
    }
    updateRetryButton();
    if (!read) {
        // Removes the picture of the session shown before, which would otherwise stand above the
        // error text.
        timelineLabel->clear();
        timelineLabel->adjustSize();
        reportText->setPlainText(tr("No report for %1:\n%2").arg(QDir::toNativeSeparators(sessionDirectory), error));
        return false;
    }
    setWindowTitle(tr("Session report - %1").arg(QFileInfo(sessionDirectory).fileName()));
    timelineLabel->setPixmap(QPixmap::fromImage(renderTimeline(sessionTimelineData(report), 1200)));
    // Must come before the resize, which reads the label's height: a picture 300 high gives a
    // dialog of 560, one 700 high would give 960 and is held at 900.
    timelineLabel->adjustSize();
    reportText->setPlainText(sessionReportText(report));
    // Tall enough for the whole picture of a few datasources; twenty scroll.
    resize(width(), std::clamp(timelineLabel->height() + 260, 360, 900));
    return true;
}

void SessionReportDialog::setRetryAllowed(bool allowed)
{
    retryAllowed = allowed;
    updateRetryButton();
}

void SessionReportDialog::updateRetryButton()
{
    // The button needs both conditions, the tooltip just the count: while a session runs, the
    // disabled button still tells what a retry would do.
    retryButton->setEnabled(failed > 0 && retryAllowed);
    retryButton->setToolTip(failed > 0
            ? tr("Look up and download again the %n request(s) that failed, then make the videos again from all "
                 "frames.",
                nullptr, failed)
            : tr("No lookup of this session failed."));
}
