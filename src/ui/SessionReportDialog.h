#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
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

private:
    QLabel *timelineLabel = nullptr;
    QScrollArea *timelineArea = nullptr;
    QPlainTextEdit *reportText = nullptr;
    QString directory;
};
