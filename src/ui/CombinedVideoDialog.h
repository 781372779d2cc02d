#pragma once

#include "app/LogLine.h"

#include <QDialog>
#include <QString>

class CombinedVideoBox;
class CombinedVideoRun;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// Tools > Make combined video...: a stored session's datasources with frames, the grid or overlay choice,
// the time line (the session's cadence or a leading datasource), and the run with progress and cancel.
class CombinedVideoDialog : public QDialog {
    Q_OBJECT

public:
    CombinedVideoDialog(const QString &startFolder, QWidget *parent = nullptr);

    // Reads the session's datasources into the list; false (with the reason shown in the dialog) when it has none.
    bool loadSession(const QString &folder);
    QString sessionFolder() const { return m_folder; }
    // The video the last run made; empty before or after a failure.
    QString createdVideo() const { return m_created; }

signals:
    void logLine(const LogLine &line);

protected:
    void reject() override;

private:
    void browse();
    void make();
    void onFinished(bool ok, const QString &videoFile, const QString &text);
    void setRunning(bool running);
    QVector<int> checkedSources() const;

    QString m_folder;
    QString m_created;
    QLineEdit *m_sessionEdit = nullptr;
    QListWidget *m_sources = nullptr;
    CombinedVideoBox *m_options = nullptr;
    QComboBox *m_lead = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_make = nullptr;
    QPushButton *m_close = nullptr;
    CombinedVideoRun *m_run = nullptr;
};
