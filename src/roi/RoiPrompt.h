#pragma once

#include <QString>

#include <functional>

class QWidget;

// The ROI tool's modal questions. Tests install hooks that answer or record
// them, so no test ever waits on a message box or a file dialog.
class RoiPrompt {
public:
    enum class Kind { Information, Warning };
    enum class SaveChoice { Save, Discard, Cancel };
    using MessageHook = std::function<void(Kind kind, const QString &title, const QString &text)>;
    using SaveQuestionHook = std::function<SaveChoice(const QString &title, const QString &text)>;
    using DirectoryHook = std::function<QString(const QString &caption, const QString &startDirectory)>;

    static void information(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    // Save, Discard or Cancel changes not written yet; Save is the default.
    static SaveChoice askToSave(QWidget *parent, const QString &title, const QString &text);
    // The chosen folder, or an empty text when canceled.
    static QString existingDirectory(QWidget *parent, const QString &caption, const QString &startDirectory);

    // An empty hook restores the real dialogs.
    static void setMessageHook(MessageHook hook);
    static void setSaveQuestionHook(SaveQuestionHook hook);
    static void setDirectoryHook(DirectoryHook hook);
};
