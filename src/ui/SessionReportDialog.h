#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// The timeline and the gap report of one session, shown after a session ends and from
// File > "Session report...". Not modal: the window stays usable while it is open.
class SessionReportDialog : public QDialog {
    Q_OBJECT

public:
    explicit SessionReportDialog(QWidget *parent = nullptr);

    // Reads the session and shows it; false with the reason in the text area otherwise.
    bool showSession(const QString &directory);
    QString sessionDirectory() const { return directory; }
    // Whether a session may be written now (no session of the window runs); "Retry failed" needs it.
    void setRetryAllowed(bool allowed);
    // Lookups and downloads of the shown session that ended LOOKUP_ERROR, DOWNLOAD_ERROR or CORRUPT_IMAGE.
    int failedLookups() const { return failed; }

signals:
    // "Retry failed": redo the failed lookups of the shown session, completed or not.
    void retryFailedRequested(const QString &directory);

private:
    void updateRetryButton();

    QLabel *timelineLabel = nullptr;
    QScrollArea *timelineArea = nullptr;
    QPlainTextEdit *reportText = nullptr;
    QPushButton *retryButton = nullptr;
    QString directory;
    int failed = 0;
    bool retryAllowed = true;
};
