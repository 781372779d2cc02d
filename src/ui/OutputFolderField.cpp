/*
 * Lets the user type or browse for the output folder and accepts it only once it has been stored.
 * Both ways in end in choose(), which resolves the path, checks it, writes the setting, updates
 * the field and then emits folderChanged. The member shown holds the folder in force; a refused
 * entry resets the text to it.
 */
#include "ui/OutputFolderField.h"

#include "app/RuntimeSettings.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The nearest existing entry at or above path.
QString existingAncestor(const QString &path)
{
    QString current = path;
    // Climbs one level at a time: for /data/a/b with only /data present it tries /data/a and then
    // returns /data.
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).absolutePath();
        // A root is its own parent, so without this check a missing drive would loop forever.
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

} // namespace

OutputFolderField::OutputFolderField(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("outputFolderField"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("outputFolderEdit"));
    pathEdit->setToolTip(tr("The folder that receives one folder per session. Stored as paths/output in "
                            "sys/zel.ini; a missing folder is made when a session starts."));
    browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName(QStringLiteral("outputFolderBrowseButton"));
    browse->setToolTip(tr("Choose the output folder."));
    layout->addWidget(pathEdit, 1);
    layout->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, &OutputFolderField::browseForFolder);
    connect(pathEdit, &QLineEdit::editingFinished, this, &OutputFolderField::applyTypedPath);
}

void OutputFolderField::showFolder(const QString &absolutePath)
{
    // Callers also pass shown itself to reset the text; assigning it to itself changes nothing.
    // setText does not emit editingFinished, so this cannot lead back into applyTypedPath.
    shown = absolutePath;
    pathEdit->setText(nativePath(absolutePath));
    // Keeps the start of a long path in view, since setText leaves the cursor at the end.
    pathEdit->setCursorPosition(0);
}

QString OutputFolderField::openActionText(const QString &absolutePath, const QString &applicationDirectory)
{
    const QString root = QDir::cleanPath(absolutePath);
    const QString program = QDir::cleanPath(applicationDirectory);
    const QString relative = QDir(program).relativeFilePath(root);
    // With the program in /opt/zel, /opt/zel/out gives "Open ./out". The folder itself gives "."
    // and /data gives "../../data", so both show the full path. Another Windows drive yields an
    // absolute path, hence the last test. An empty program folder would be taken as the working
    // directory.
    if (!applicationDirectory.isEmpty() && relative != QLatin1String(".") && !relative.startsWith(QLatin1String(".."))
        && !QDir::isAbsolutePath(relative))
        return QStringLiteral("Open ./") + relative;
    constexpr int longest = 48;
    QString shown = nativePath(root);
    // 16 characters, three dots and the last 29 make exactly 48, so a path of 60 loses 15 from its
    // middle.
    if (shown.size() > longest)
        shown = shown.left(16) + QStringLiteral("...") + shown.right(longest - 19);
    return QStringLiteral("Open ") + shown;
}

QString OutputFolderField::folderProblem(const QString &absolutePath)
{
    // For /data/a.txt/out, where a.txt is a file, the climb stops at a.txt and that file is
    // reported.
    const QString ancestor = existingAncestor(absolutePath);
    if (!QFileInfo(ancestor).isDir())
        return QStringLiteral("a file is in the way (%1)").arg(nativePath(ancestor));
    return QString();
}

void OutputFolderField::browseForFolder()
{
    const QString chosen = FileDialog::getExistingDirectory(this, tr("Output folder"), shown);
    // An empty result means the dialog was cancelled.
    if (!chosen.isEmpty())
        choose(chosen);
}

void OutputFolderField::applyTypedPath()
{
    const QString typed = pathEdit->text().trimmed();
    if (typed.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("Zel"),
            QStringLiteral("Output folder not changed: the field is empty. The output folder stays %1.")
                .arg(nativePath(shown)));
        showFolder(shown);
        return;
    }
    choose(QDir::fromNativeSeparators(typed));
}

void OutputFolderField::choose(const QString &path)
{
    // A relative path means the same as in sys/zel.ini.
    const QString absolute = QDir::cleanPath(pathFromSetting(path));
    // editingFinished also comes when the field merely loses focus, so an unchanged folder is
    // common here. It only tidies the text, with no write and no signal.
    if (absolute == QDir::cleanPath(shown)) {
        showFolder(shown);
        return;
    }
    const QString problem = folderProblem(absolute);
    QString error;
    // The setting is written only if the folder has no problem. The message therefore takes its
    // reason from problem first and uses error only when the write failed.
    if (!problem.isEmpty() || !writeOutputPathSetting(absolute, &error)) {
        MessageBox::warning(this, QStringLiteral("Zel"),
            QStringLiteral("Output folder not changed. %1: %2.\nThe output folder stays %3.")
                .arg(nativePath(absolute), problem.isEmpty() ? QStringLiteral("cannot store it in ") + error : problem,
                    nativePath(shown)));
        showFolder(shown);
        return;
    }
    showFolder(absolute);
    // Emitted last, so a slot finds the setting stored and the field already showing the new
    // folder.
    emit folderChanged(absolute);
}
