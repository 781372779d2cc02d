#pragma once

#include "app/LogLine.h"

#include <QTextEdit>
#include <QTime>
#include <QVector>

// The window's log panel: one paragraph a line, "[HH:mm:ss] " in grey, the text in the colour and weight of
// its severity, and the Error and Warning lines counted.
class LogView : public QTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget *parent = nullptr);

    void appendLine(const LogLine &line);

    // Lines appended from here on are remembered, so that a session that starts keeps exactly its own.
    void beginSession();
    // Drops every earlier line and recounts the session's; a refused start calls forgetSession instead.
    void keepOnlySession();
    void forgetSession();

    int errorCount() const { return errors; }
    int warningCount() const { return warnings; }

private:
    struct Entry {
        QTime stamp;
        LogLine line;
    };

    void showEntry(const Entry &entry);

    int errors = 0;
    int warnings = 0;
    bool remembering = false;
    QVector<Entry> sessionEntries;
};
