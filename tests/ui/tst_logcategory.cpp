/*
 * Checks how log lines are classified: the category comes from the severity and not from the
 * words, and the category gives the colour and the weight. Which lines count as errors or warnings
 * is read from logLineCases(), a table that the main window's test also sends through its log, so
 * a row added there is checked in both places.
 */
#include "app/LogClassifier.h"
#include "support/LogLineCases.h"

#include <QTest>

// QTest keeps column values in a QVariant, which needs these declarations for the two enums.
Q_DECLARE_METATYPE(LogCategory)
Q_DECLARE_METATYPE(LogSeverity)

class TestLogCategory : public QObject {
    Q_OBJECT

private slots:
    void categoryFollowsSeverity_data();
    void categoryFollowsSeverity();
    void countedLines_data();
    void countedLines();
    void colours();
};

void TestLogCategory::categoryFollowsSeverity_data()
{
    QTest::addColumn<LogSeverity>("severity");
    QTest::addColumn<LogCategory>("category");
    QTest::newRow("tool") << LogSeverity::Tool << LogCategory::ToolOutput;
    QTest::newRow("info") << LogSeverity::Info << LogCategory::Plain;
    QTest::newRow("success") << LogSeverity::Success << LogCategory::Success;
    QTest::newRow("warning") << LogSeverity::Warning << LogCategory::Warning;
    QTest::newRow("error") << LogSeverity::Error << LogCategory::Error;
}

void TestLogCategory::categoryFollowsSeverity()
{
    QFETCH(LogSeverity, severity);
    QFETCH(LogCategory, category);
    // The words never decide: the same text takes the category of each severity.
    for (const char *text : { "ERROR one", "WARNING: two", "OK three", "Session completed.", "curl: x", "" }) {
        // The severity comes first in the braces and the text second. The list ends with an empty
        // text, which must take its category from the severity too.
        const LogLine line { severity, QString::fromLatin1(text) };
        QCOMPARE(static_cast<int>(classifyLogLine(line)), static_cast<int>(category));
    }
}

void TestLogCategory::countedLines_data()
{
    QTest::addColumn<LogLine>("line");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("warning");
    for (const LogLineCase &row : logLineCases())
        QTest::newRow(row.name) << row.line << row.error << row.warning;
}

void TestLogCategory::countedLines()
{
    QFETCH(LogLine, line);
    QFETCH(bool, error);
    QFETCH(bool, warning);
    QCOMPARE(isErrorLogLine(line), error);
    QCOMPARE(isWarningLogLine(line), warning);
}

void TestLogCategory::colours()
{
    QCOMPARE(logTimeStampColor(), QColor(135, 140, 150));
    QCOMPARE(logCategoryColor(LogCategory::ToolOutput), QColor(105, 175, 235));
    QCOMPARE(logCategoryColor(LogCategory::Success), QColor(90, 220, 115));
    QCOMPARE(logCategoryColor(LogCategory::Warning), QColor(255, 190, 70));
    QCOMPARE(logCategoryColor(LogCategory::Error), QColor(255, 90, 90));
    // An invalid colour means the category has none of its own; the main window's test expects
    // such lines in the palette's text colour.
    QVERIFY(!logCategoryColor(LogCategory::Plain).isValid());
    QVERIFY(logCategoryIsBold(LogCategory::Warning));
    QVERIFY(logCategoryIsBold(LogCategory::Error));
    QVERIFY(!logCategoryIsBold(LogCategory::Success));
    QVERIFY(!logCategoryIsBold(LogCategory::ToolOutput));
    QVERIFY(!logCategoryIsBold(LogCategory::Plain));
}

// QColor is a plain value, so these checks run without a GUI application.
QTEST_GUILESS_MAIN(TestLogCategory)
#include "tst_logcategory.moc"
