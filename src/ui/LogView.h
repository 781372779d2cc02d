#pragma once

#include "app/LogLine.h"

#include <QPlainTextEdit>
#include <QTime>
#include <QVector>

// The window's log panel: one paragraph a line, "[HH:mm:ss] " in grey, the text in the colour and weight of
// its severity, and the Error and Warning lines counted. It keeps the newest lines only: a session of days
// logs millions, which rich text would hold in memory and lay out again and again.
class LogView : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int maximumLines = 20000;

    explicit LogView(QWidget *parent = nullptr);

    void appendLine(const LogLine &line);

    // Lines appended from here on are remembered, so that a session that starts keeps exactly its own.
    void beginSession();
    // Drops every earlier line and recounts the session's; a refused start calls forgetSession instead.
    void keepOnlySession();
    void forgetSession();

    // Lines counted since construction or the last session start, also those no longer shown.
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
