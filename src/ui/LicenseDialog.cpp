/*
 * Builds the licence window in code: a heading, a read-only text area filled from a resource, and
 * a Close button. The constructor does all the work, and readLicenseText supplies either the text
 * or a notice, so the area is not left blank when the resource fails to open.
 */
#include "ui/LicenseDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

LicenseDialog::LicenseDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LicenseDialog"));
    setWindowTitle(tr("Zel Freeware License"));
    resize(820, 640);
    setMinimumSize(640, 480);

    // Created with the dialog as parent, the layout becomes the dialog's own and sizes the widgets
    // added to it.
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setTextFormat(Qt::RichText);
    titleLabel->setWordWrap(true);
    titleLabel->setText(tr("<p style=\"font-size:14pt; font-weight:bold;\">Zel freeware license agreement</p>"
                           "<p>Zel is free of charge. Please read the terms below before you use, copy or give "
                           "away the program or publish images and videos made with it.</p>"));
    verticalLayout->addWidget(titleLabel);

    licenseText = new QPlainTextEdit(this);
    licenseText->setObjectName(QStringLiteral("licenseText"));
    licenseText->setReadOnly(true);
    licenseText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    verticalLayout->addWidget(licenseText);

    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Close);
    verticalLayout->addWidget(buttonBox);

    // Set as plain text, so angle brackets or ampersands in the licence appear as written.
    licenseText->setPlainText(readLicenseText(QStringLiteral(":/Zel/LICENSE.txt")));
    // Open at the top, not wherever setting the text left the cursor.
    licenseText->moveCursor(QTextCursor::Start);

    // Close has the reject role, so a click emits rejected() and the dialog ends with the Rejected
    // result.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString LicenseDialog::readLicenseText(const QString &resourcePath)
{
    QFile file(resourcePath);
    // Text mode turns CR LF line ends into plain LF while reading.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return tr("The licence text could not be read from this copy of Zel.\n\n"
                  "Zel is freeware by Kavoline. It is provided \"as is\", without warranty of any kind.");
    return QString::fromUtf8(file.readAll());
}
