#pragma once

#include <QString>

// A tiny tmpfs mounted on a folder, for tests of what happens when the disk is full. Tests run as
// root; where mounting is not allowed, mount() says why and the test skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString &folder, int kilobytes = 256);
    ~SmallFileSystem(); // unmounts (lazily, should a file still be open)

    bool mount(QString *why);
    // Takes every free block with one filler file; the next write that needs space fails.
    bool fill();
    // Frees the space fill() took.
    void release();
    // Makes the mounted file system read-only, as a card with its lock switch set.
    bool remountReadOnly(QString *why);
    QString folder() const { return mountPoint; }

private:
    QString mountPoint;
    int sizeKb;
    bool mounted = false;
};
