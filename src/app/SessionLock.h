#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One writer per session folder: an exclusive lock of the operating system on a file in the
// folder, taken by whatever changes the session (acquisition, resume, ROI rendering). The system
// drops it when the process ends in any way, so a killed writer never leaves the folder locked.
// Readers take none.
class SessionLock {
public:
    SessionLock();
    ~SessionLock();
    SessionLock(const SessionLock &) = delete;
    SessionLock &operator=(const SessionLock &) = delete;

    // Locks the folder for this process, for the purpose named in the refusal others get
    // ("acquisition", "resume", "ROI rendering"). False at once, with the reason in *error, when
    // another writer holds it or the lock file cannot be made; nothing in the folder changes then.
    bool acquire(const QString &sessionDirectory, const QString &purpose, QString *error = nullptr);
    // Removes the lock file and drops the lock; also done by the destructor.
    void release();
    bool isHeld() const;
    QString directory() const { return lockedDirectory; }

    // The lock file's name inside the session folder.
    static QString fileName();

private:
    QString lockedDirectory;
    QString lockPath;
    int descriptor = -1;
    std::unique_ptr<QLockFile> portableLock; // where there is no flock
};
