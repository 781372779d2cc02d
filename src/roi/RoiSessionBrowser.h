#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

// The ROI tool's session row: the folder of the loaded session and Browse..., which asks for another one.
class RoiSessionBrowser : public QWidget {
    Q_OBJECT

public:
    explicit RoiSessionBrowser(QWidget *parent = nullptr);

    // What the row shows; a loaded session's folder is also where the next Browse... starts.
    void showPath(const QString &path);
    void setSessionDirectory(const QString &directory);

signals:
    // The user picked a folder; whether it is a session is for the tool to find out.
    void sessionChosen(const QString &directory);

private:
    void browse();

    QLineEdit *m_sessionEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    QString m_sessionDirectory;
};
