#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

// The licence text carried in the program, shown read-only from its first line.
class LicenseDialog : public QDialog {
    Q_OBJECT

public:
    explicit LicenseDialog(QWidget *parent = nullptr);

    // The UTF-8 text of the resource, or a short notice when it cannot be read.
    static QString readLicenseText(const QString &resourcePath);

private:
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *titleLabel = nullptr;
    QPlainTextEdit *licenseText = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
