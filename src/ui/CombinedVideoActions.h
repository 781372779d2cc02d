#pragma once

#include "app/LogLine.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class CombinedVideoBox;
class CombinedVideoRun;
class QAction;
class QMenu;
class QWidget;
struct AcquisitionSettings;

// The window's combined videos: the Video tab's choice, made at the end of a session, and
// Tools > Make combined video... for a stored session.
class CombinedVideoActions : public QObject {
    Q_OBJECT

public:
    CombinedVideoActions(std::function<QString()> outputRootOf, QWidget *parentWindow);

    CombinedVideoBox *optionsBox() const { return box; }
    QAction *makeAction() const { return actionMake; }
    void addToMenu(QMenu *menu);

    // Why a session of these settings cannot end in the chosen combined video; empty when it can.
    QString refusal(const AcquisitionSettings &settings) const;
    // After a session: makes the chosen combined video of its datasources with frames, in the session's
    // order, unless it was canceled or none is chosen.
    void sessionFinished(const QString &sessionDirectory, bool canceled);
    void setRunning(bool running);
    bool isComposing() const;

signals:
    void logLine(const LogLine &line);

private:
    void openTool();

    std::function<QString()> outputRoot;
    QWidget *window = nullptr;
    CombinedVideoBox *box = nullptr;
    CombinedVideoRun *run = nullptr;
    QAction *actionMake = nullptr;
    QString lastSession;
};
