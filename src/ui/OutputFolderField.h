#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

// The output folder on the form: a path field with Browse... The choice is written to sys/zel.ini
// (paths/output), where the engine and zel-cli read it; a refused choice says why and keeps the old one.
class OutputFolderField : public QWidget {
    Q_OBJECT

public:
    explicit OutputFolderField(QWidget *parent = nullptr);

    // Shows the folder in use, as read from sys/zel.ini.
    void showFolder(const QString &absolutePath);
    QLineEdit *edit() const { return pathEdit; }
    QPushButton *browseButton() const { return browse; }

    // The File menu's and tool bar's "Open ..." text for this output root: "./out" inside the program's
    // folder, else the path, shortened in the middle beyond 48 characters.
    static QString openActionText(const QString &absolutePath, const QString &applicationDirectory);

    // Why this folder cannot take sessions, or an empty text when it can (missing folders are made at the start).
    static QString folderProblem(const QString &absolutePath);

signals:
    // The new output root was stored; absolutePath is what it resolves to.
    void folderChanged(const QString &absolutePath);

private:
    void browseForFolder();
    void applyTypedPath();
    void choose(const QString &path);

    QLineEdit *pathEdit = nullptr;
    QPushButton *browse = nullptr;
    QString shown;
};
