/*
 * Shows one session as a picture above a text, both made from the report read out of the session's
 * folder. The constructor builds the empty widgets; showSession() fills them and may be called
 * again for another session on the same dialog. The picture is rendered when a session is shown
 * and not again when the window is resized.
 */
#include "ui/SessionReportDialog.h"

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
    // With resizing off, the label keeps its own size and the area scrolls over it, which is why
    // adjustSize() follows each change of the label's content.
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
    // A Close button has the reject role, so the button box reports it through rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(1240, 640);
}

bool SessionReportDialog::showSession(const QString &sessionDirectory)
{
    // Stored before the read, so sessionDirectory() names the session asked for even when its
    // report cannot be read.
    directory = sessionDirectory;
    SessionReport report;
    QString error;
    if (!readSessionReport(sessionDirectory, &report, &error)) {
        timelineLabel->clear();
        timelineLabel->adjustSize();
        reportText->setPlainText(tr("No report for %1:\n%2").arg(QDir::toNativeSeparators(sessionDirectory), error));
        return false;
    }
    setWindowTitle(tr("Session report - %1").arg(QFileInfo(sessionDirectory).fileName()));
    timelineLabel->setPixmap(QPixmap::fromImage(renderTimeline(sessionTimelineData(report), 1200)));
    // Has to come before the resize below, which reads the label's height: 400 gives a window
    // height of 660, 50 is raised to 360 and 800 is held at 900.
    timelineLabel->adjustSize();
    reportText->setPlainText(sessionReportText(report));
    // Tall enough for the whole picture of a few datasources; twenty scroll.
    resize(width(), std::clamp(timelineLabel->height() + 260, 360, 900));
    return true;
}
