#pragma once

#include <QString>

// Where Zel keeps its settings, catalog cache and sessions. A writable program folder is the
// portable folder (bin/, sys/, out/ beside the executable); an installed program (a folder the
// user cannot write, or one under /usr) keeps them in the user's XDG folders instead.

// What the decision looks at, gathered from the process environment by currentRuntimeFolderInputs().
struct RuntimeFolderInputs {
    QString applicationDirectory;
    bool applicationDirectoryWritable = true;
    bool binFolderExists = true; // bin/ beside the executable
    QString home;
    QString xdgConfigHome; // the environment's XDG_CONFIG_HOME, empty when unset
    QString xdgPicturesDir; // the environment's XDG_PICTURES_DIR, empty when unset
    QString userPicturesDir; // XDG_PICTURES_DIR of user-dirs.dirs as Qt reads it (~/Pictures by default)
    bool userPicturesDirExists = false;
};

struct RuntimeFolders {
    bool portable = true;
    QString applicationDirectory;
    QString homeDirectory;
    QString settingsDirectory; // what sys/ stands for: zel.ini, the catalog cache
    QString outputDirectory; // what out/ stands for: the default output root
    bool toolsFromPath = false; // bin/ is absent: curl and ffmpeg are looked up on the PATH
};

RuntimeFolders decideRuntimeFolders(const RuntimeFolderInputs &inputs);
RuntimeFolderInputs currentRuntimeFolderInputs();

// The decision for this process, made at the first call.
const RuntimeFolders &runtimeFolders();

// A configured path made absolute: relative to the program folder when portable; in the user's
// folders "sys/..." lies in the settings folder, "out/..." in the output root, "bin/..." and
// "doc/..." stay with the program and anything else is taken from the home folder.
QString resolveRuntimePath(const RuntimeFolders &folders, const QString &configured);

// The log line that says where an installed Zel keeps its files; empty for a portable folder.
QString runtimeFoldersNote(const RuntimeFolders &folders);
