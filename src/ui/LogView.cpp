/*
 * Stamps, colours and counts log lines as they are appended. appendLine also remembers them after
 * beginSession, and showEntry does the counting and drawing. A start that goes ahead ends with
 * keepOnlySession, which replays the remembered lines through showEntry, so text and counts agree
 * again.
 */
#include "ui/LogView.h"

#include "app/LogClassifier.h"

#include <QFont>
#include <QTextCharFormat>
#include <QTextCursor>

LogView::LogView(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // The oldest paragraphs are dropped beyond this limit; the counters do not go down with them.
    setMaximumBlockCount(maximumLines);
}

void LogView::appendLine(const LogLine &line)
{
    const Entry entry { QTime::currentTime(), line };
    if (remembering)
        sessionEntries.append(entry);
    showEntry(entry);
}

void LogView::showEntry(const Entry &entry)
{
    const LogCategory category = classifyLogLine(entry.line);
    if (category == LogCategory::Error)
        ++errors;
    else if (category == LogCategory::Warning)
        ++warnings;

    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);

    QTextCharFormat stampFormat;
    stampFormat.setForeground(logTimeStampColor());
    stampFormat.setFontWeight(QFont::Normal);
    cursor.insertText(QStringLiteral("[%1] ").arg(entry.stamp.toString(QStringLiteral("HH:mm:ss"))), stampFormat);

    QTextCharFormat textFormat;
    textFormat.setForeground(
        category == LogCategory::Plain ? palette().color(QPalette::Text) : logCategoryColor(category));
    textFormat.setFontWeight(logCategoryIsBold(category) ? 75 : QFont::Normal);
    cursor.insertText(entry.line.text, textFormat);

    cursor.insertBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LogView::beginSession()
{
    remembering = true;
    sessionEntries.clear();
}

void LogView::keepOnlySession()
{
    // The copy is needed because forgetSession empties the list. It also ends remembering, so the
    // list does not grow during the session.
    const QVector<Entry> kept = sessionEntries;
    forgetSession();
    clear();
    errors = 0;
    warnings = 0;
    // Replayed entries keep the time at which they first arrived.
    for (const Entry &entry : kept)
        showEntry(entry);
}

void LogView::forgetSession()
{
    remembering = false;
    sessionEntries.clear();
}
