/*
 * Builds the row and passes on the folder the user picks, without loading or checking it. browse()
 * only emits sessionChosen; the row changes when the owner calls setSessionDirectory() after a
 * successful load, so a rejected folder leaves the displayed one in place.
 */
#include "roi/RoiSessionBrowser.h"

#include "app/RuntimeSettings.h"
#include "roi/RoiPrompt.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RoiSessionBrowser::RoiSessionBrowser(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionBrowser"));
    // One row: the splitter below takes every pixel of height the row does not need.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *sessionLayout = new QHBoxLayout(this);
    sessionLayout->setObjectName(QStringLiteral("sessionLayout"));
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    auto *sessionLabel = new QLabel(QStringLiteral("Session:"), this);
    sessionLabel->setObjectName(QStringLiteral("sessionLabel"));
    sessionLayout->addWidget(sessionLabel);
    m_sessionEdit = new QLineEdit(this);
    m_sessionEdit->setObjectName(QStringLiteral("sessionEdit"));
    m_sessionEdit->setToolTip(
        QStringLiteral("Zel acquisition session containing session.json, manifest.csv and the original PNG frames."));
    m_sessionEdit->setReadOnly(true);
    sessionLayout->addWidget(m_sessionEdit);
    m_browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setToolTip(QStringLiteral("Select another Zel acquisition session under ./out."));
    sessionLayout->addWidget(m_browseButton);
    connect(m_browseButton, &QPushButton::clicked, this, &RoiSessionBrowser::browse);
}

// Changes the text alone. m_sessionDirectory stays as it was, so this path does not become the
// start of the next browse().
void RoiSessionBrowser::showPath(const QString &path)
{
    m_sessionEdit->setText(path);
}

void RoiSessionBrowser::setSessionDirectory(const QString &directory)
{
    // Stored as given; native separators are for display only.
    m_sessionDirectory = directory;
    m_sessionEdit->setText(QDir::toNativeSeparators(directory));
}

void RoiSessionBrowser::browse()
{
    QString startDirectory = m_sessionDirectory;
    // The loaded folder may have been moved or deleted since, in which case the picker starts in
    // the output folder.
    if (startDirectory.isEmpty() || !QFileInfo::exists(startDirectory))
        startDirectory = outputPath();
    const QString chosen
        = RoiPrompt::existingDirectory(window(), QStringLiteral("Select Zel acquisition session"), startDirectory);
    // An empty answer means no folder was chosen, and nothing is emitted.
    if (!chosen.isEmpty())
        emit sessionChosen(chosen);
}
