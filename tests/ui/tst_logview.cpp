/*
 * Checks the log view's limit on kept lines, its error and warning counters, and the marking of a
 * session. beginSession() marks a point in the log; keepOnlySession() then drops what came before
 * it, from the text and from the counters, while forgetSession() drops only the mark.
 */
#include "ui/LogView.h"

#include <QApplication>
#include <QTextBlock>
#include <QtTest>

class TestLogView : public QObject {
    Q_OBJECT

private slots:
    void keepsTheNewestLines();
    void sessionKeepsOnlyItsLines();
    void refusedStartKeepsEverything();
};

void TestLogView::keepsTheNewestLines()
{
    LogView view;
    const int lines = LogView::maximumLines + 50;
    // Numbers divisible by 100 are errors, starting at 0: 250 lines would hold 0, 100 and 200, and
    // (250 + 99) / 100 gives 3.
    for (int i = 0; i < lines; ++i) {
        view.appendLine(i % 100 == 0 ? LogLine::error(QStringLiteral("ERROR line %1").arg(i))
                                     : LogLine::info(QStringLiteral("line %1").arg(i)));
    }
    // The trailing empty paragraph takes one of the kept blocks.
    QCOMPARE(view.document()->blockCount(), LogView::maximumLines);
    // mid(11) skips the "[hh:mm:ss] " stamp. With one block empty, maximumLines - 1 of the
    // maximumLines + 50 lines remain, so numbers 0 to 50 are gone.
    QCOMPARE(view.document()->firstBlock().text().mid(11), QStringLiteral("line %1").arg(51));
    QCOMPARE(view.document()->lastBlock().previous().text().mid(11), QStringLiteral("line %1").arg(lines - 1));
    // Lines that scrolled out still count.
    QCOMPARE(view.errorCount(), (lines + 99) / 100);
    // The colours stay with the kept lines.
    QTextBlock block = view.document()->firstBlock();
    while (block.isValid() && !block.text().endsWith(QLatin1String("ERROR line 100")))
        block = block.next();
    QVERIFY(block.isValid());
    // The first fragment of a block is the time stamp, the second the text. Weight 75 is
    // QFont::Bold on Qt 5's scale.
    const QTextCharFormat format = (++block.begin()).fragment().charFormat();
    QCOMPARE(format.foreground().color(), QColor(255, 90, 90));
    QCOMPARE(format.fontWeight(), 75);
}

void TestLogView::sessionKeepsOnlyItsLines()
{
    LogView view;
    view.appendLine(LogLine::error(QStringLiteral("ERROR before")));
    view.appendLine(LogLine::warning(QStringLiteral("WARNING before")));
    view.beginSession();
    view.appendLine(LogLine::info(QStringLiteral("Session: /out/x")));
    view.appendLine(LogLine::warning(QStringLiteral("WARNING during start")));
    view.keepOnlySession();
    view.appendLine(LogLine::info(QStringLiteral("Acquisition started.")));
    // Each appended line ends its paragraph, so three line breaks mean three lines.
    QCOMPARE(view.toPlainText().count(QLatin1Char('\n')), 3);
    QVERIFY(view.toPlainText().contains(QLatin1String("] Session: /out/x\n")));
    QVERIFY(!view.toPlainText().contains(QLatin1String("before")));
    QCOMPARE(view.errorCount(), 0);
    QCOMPARE(view.warningCount(), 1);
    // Later lines are not remembered for another session start.
    view.beginSession();
    // Nothing was appended since the mark, so nothing is left, and the warning kept a moment ago
    // leaves the counter with its text.
    view.keepOnlySession();
    QCOMPARE(view.toPlainText(), QString());
    QCOMPARE(view.warningCount(), 0);
}

void TestLogView::refusedStartKeepsEverything()
{
    LogView view;
    view.appendLine(LogLine::error(QStringLiteral("ERROR before")));
    view.beginSession();
    view.appendLine(LogLine::info(QStringLiteral("Session: /out/x")));
    view.forgetSession();
    view.appendLine(LogLine::info(QStringLiteral("after")));
    QCOMPARE(view.toPlainText().count(QLatin1Char('\n')), 3);
    QCOMPARE(view.errorCount(), 1);
}

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
