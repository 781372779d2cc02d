#pragma once

#include "app/LogLine.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class SessionLibraryModel;
class SessionRender;
struct RenderRequest;
struct SessionLibraryEntry;

// File > Sessions...: every session under the output root, newest first, and what can be done with
// one: open its folder, play its video, its report, resume, retry failed, re-render, the ROI tool,
// delete. Not modal. The window does what needs it (folders, players, the engine, the ROI tool)
// through the signals; re-render and delete happen here.
class SessionLibraryDialog : public QDialog {
    Q_OBJECT

public:
    explicit SessionLibraryDialog(QWidget *parent = nullptr);

    void setOutputRoot(const QString &outputRoot);
    // Reads the library again, keeping the selected session selected.
    void refresh();
    // Selects the session's row; false when it is not listed.
    bool selectSession(const QString &directory);
    QString selectedSession() const;
    // While the window's engine writes a session nothing else may: resume, retry, re-render, delete wait.
    void setEngineRunning(bool running);
    SessionLibraryModel *model() const { return libraryModel; }

    // Re-renders a session with these settings; false with a message box when it cannot start.
    bool startRender(const QString &directory, const RenderRequest &request);
    bool isRendering() const;
    // Deletes the selected session after the confirmation: to the desktop's trash where it has one.
    void deleteSelected();

signals:
    void openFolderRequested(const QString &directory);
    void playVideoRequested(const QString &file);
    void reportRequested(const QString &directory);
    void resumeRequested(const QString &directory, bool retryFailed);
    void roiToolRequested(const QString &directory);
    void logLine(const LogLine &line);

private:
    const SessionLibraryEntry *selectedEntry() const;
    void updateButtons();
    void renderSelected();
    void onRenderFinished(bool ok);
    QPushButton *addButton(const QString &name, const QString &text, const QString &toolTip);

    QString root;
    SessionLibraryModel *libraryModel = nullptr;
    QTableView *table = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *renderProgress = nullptr;
    QPushButton *openFolderButton = nullptr;
    QPushButton *playVideoButton = nullptr;
    QPushButton *reportButton = nullptr;
    QPushButton *resumeButton = nullptr;
    QPushButton *retryFailedButton = nullptr;
    QPushButton *renderButton = nullptr;
    QPushButton *roiToolButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *refreshButton = nullptr;
    SessionRender *render = nullptr;
    QString renderDirectory;
    bool engineRunning = false;
};
