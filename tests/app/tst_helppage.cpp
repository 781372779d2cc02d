/*
 * Loads the staged help page once and checks it in two forms: the raw HTML in m_html, and the
 * document Qt builds from it in m_document. Headings, anchors and links are read from the parsed
 * form, while duplicate ids, code tags and the settings example need the markup itself. The
 * settings tests let ensureRuntimeLayout() write the real file and hold the page against it, so a
 * new key or changed default shows up as an outdated page. If initTestCase() fails, Qt Test runs
 * none of the other tests.
 */
#include "app/RuntimeSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

// The help page the program opens from doc/help.html: staged, readable by
// Qt's rich-text engine, and internally consistent.
class tst_HelpPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stagedCopyMatchesSource();
    void hasSection_data();
    void hasSection();
    void internalLinksResolve();
    void idsAreUnique();
    void browserScrollsToAnchors();
    void settingsExampleMatchesWrittenFile();
    void namesEverySettingsKeyAndStatus_data();
    void namesEverySettingsKeyAndStatus();

private:
    static QString stagedPath() { return QStringLiteral(ZEL_PORTABLE_DIR "/doc/help.html"); }
    // Filled once by initTestCase() and only read afterwards, like m_document.
    QString m_html;
    QTextDocument m_document;
};

namespace {

// Gathers names from each block's own format and from its text fragments, because Qt can keep an
// anchor name in either place. The set counts a name once even when it appears in both or runs
// over several fragments.
QSet<QString> anchorNames(const QTextDocument &document)
{
    QSet<QString> names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (const QString &name : block.charFormat().anchorNames())
            names.insert(name);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString &name : it.fragment().charFormat().anchorNames())
                names.insert(name);
        }
    }
    return names;
}

// Lists links within the page in document order, with their leading "#"; links to other addresses
// are left out. A link whose text changes format is split into several fragments, so repeats are
// dropped.
QStringList internalHrefs(const QTextDocument &document)
{
    QStringList hrefs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (href.startsWith(QLatin1Char('#')) && !hrefs.contains(href))
                hrefs.append(href);
        }
    }
    return hrefs;
}

QStringList headings(const QTextDocument &document, int level)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The level is 0 for ordinary paragraphs and 1 to 6 for h1 to h6.
        if (block.blockFormat().headingLevel() == level)
            texts.append(block.text().trimmed());
    }
    return texts;
}

} // namespace

void tst_HelpPage::initTestCase()
{
    QFile file(stagedPath());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(stagedPath()));
    m_html = QString::fromUtf8(file.readAll());
    QVERIFY(m_html.contains(QLatin1String("<html")));
    m_document.setHtml(m_html);
    QVERIFY(!m_document.isEmpty());
    // Qt takes this from the title element, so it also shows that the head of the page was parsed.
    QCOMPARE(m_document.metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Zel help"));
}

void tst_HelpPage::stagedCopyMatchesSource()
{
    // The build stages the page by copying; a stale copy would show old help.
    QFile source(QStringLiteral(ZEL_SOURCE_DIR "/doc/help.html"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(m_html, QString::fromUtf8(source.readAll()));
}

// The heading has to match the page exactly, number included, so renumbering the sections means
// changing these rows as well. The anchor is given without "#".
void tst_HelpPage::hasSection_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("anchor");
    QTest::newRow("overview") << "1. What Zel does"
                              << "overview";
    QTest::newRow("first session") << "2. Your first session"
                                   << "first-session";
    QTest::newRow("portable folder") << "3. The portable folder"
                                     << "portable-folder";
    QTest::newRow("datasources") << "4. Choosing datasources"
                                 << "datasources";
    QTest::newRow("timing") << "5. Interval, cadence and tolerance"
                            << "timing";
    QTest::newRow("video") << "6. Video settings"
                           << "video";
    QTest::newRow("running") << "7. Running an acquisition"
                             << "running";
    QTest::newRow("log") << "8. The log: colours and counters"
                         << "log";
    QTest::newRow("session folder") << "9. The session folder"
                                    << "session-folder";
    QTest::newRow("roi") << "10. Region-of-interest (ROI) videos"
                         << "roi";
    QTest::newRow("cli") << "11. The command-line tool zel-cli"
                         << "cli";
    QTest::newRow("troubleshooting") << "12. Troubleshooting"
                                     << "troubleshooting";
}

void tst_HelpPage::hasSection()
{
    QFETCH(QString, heading);
    QFETCH(QString, anchor);
    // On failure the message lists every level 2 heading found, which shows at once whether the
    // section is missing or just worded differently.
    QVERIFY2(headings(m_document, 2).contains(heading), qPrintable(headings(m_document, 2).join(QLatin1String(" | "))));
    QVERIFY(anchorNames(m_document).contains(anchor));
    // The table of contents links to every main section.
    QVERIFY(internalHrefs(m_document).contains(QLatin1Char('#') + anchor));
}

void tst_HelpPage::internalLinksResolve()
{
    const QSet<QString> names = anchorNames(m_document);
    const QStringList hrefs = internalHrefs(m_document);
    // Without a lower bound the loop would pass on a page where no links were found at all.
    QVERIFY(hrefs.size() >= 20);
    // mid(1) drops the "#", so "#timing" is looked up as "timing".
    for (const QString &href : hrefs)
        QVERIFY2(names.contains(href.mid(1)), qPrintable(QStringLiteral("dangling link ") + href));
}

void tst_HelpPage::idsAreUnique()
{
    // Browsers jump to the first of two equal ids; the second section would be unreachable.
    static const QRegularExpression idPattern(QStringLiteral("\\sid=\"([^\"]+)\""));
    QStringList ids;
    for (auto it = idPattern.globalMatch(m_html); it.hasNext();) {
        const QString id = it.next().captured(1);
        QVERIFY2(!ids.contains(id), qPrintable(QStringLiteral("duplicate id ") + id));
        ids.append(id);
    }
    // Equal sets mean that Qt kept every id of the source as an anchor, and that no anchor comes
    // from anything other than an id.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()), anchorNames(m_document));
}

void tst_HelpPage::browserScrollsToAnchors()
{
    QTextBrowser browser;
    // A fixed size keeps the page taller than the view, so that there is something to scroll.
    browser.resize(800, 600);
    browser.setSource(QUrl::fromLocalFile(stagedPath()));
    browser.show();
    // Scroll positions depend on the layout for the real window, so the window has to be shown
    // before they are read.
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QScrollBar *bar = browser.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    QVector<int> positions;
    // These are sections 3, 5, 9 and 12 in page order, so each jump must land strictly further
    // down than the one before. An anchor that is not found would leave the bar where it was and
    // fail.
    for (const char *anchor : { "portable-folder", "timing", "session-folder", "troubleshooting" }) {
        browser.scrollToAnchor(QString::fromLatin1(anchor));
        QVERIFY2(positions.isEmpty() || bar->value() > positions.last(), anchor);
        positions.append(bar->value());
    }
    // The title sits a margin below the document's top edge.
    browser.scrollToAnchor(QStringLiteral("top"));
    // If the first section sits at 400, the top anchor has to bring the bar below 100.
    QVERIFY(bar->value() < positions.first() / 4);
}

void tst_HelpPage::settingsExampleMatchesWrittenFile()
{
    // The example block shows the file exactly as a first start writes it.
    QFile::remove(settingsFilePath());
    ensureRuntimeLayout();
    QFile written(settingsFilePath());
    QVERIFY(written.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString expected = QString::fromUtf8(written.readAll()).trimmed();

    // The pattern starts at the block that opens with "[paths]". The dot also matches newlines,
    // and the lazy quantifier stops at the first closing tag, so the capture is that one block.
    static const QRegularExpression prePattern(
        QStringLiteral("<pre>(\\[paths\\].*?)</pre>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = prePattern.match(m_html);
    QVERIFY(match.hasMatch());
    // The capture is raw HTML and is not unescaped, so this comparison holds only while the
    // settings contain no character that HTML has to escape.
    QCOMPARE(match.captured(1).trimmed(), expected);
}

void tst_HelpPage::namesEverySettingsKeyAndStatus_data()
{
    QTest::addColumn<QString>("text");
    // The rows are built from the written file, so it must exist even when this test is run alone.
    ensureRuntimeLayout();
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    // Four keys in paths, eight in network and three in timing. A new setting fails here until the
    // count is raised.
    QCOMPARE(keys.size(), 15);
    // allKeys() returns names with their group, so the page has to show "network/apiBase" in full
    // inside a code tag.
    for (const QString &key : keys)
        QTest::newRow(qPrintable(key)) << QStringLiteral("<code>%1</code>").arg(key);
    for (const char *status : { "OK", "REJECTED_TIME", "DUPLICATE", "CORRUPT_IMAGE", "DOWNLOAD_ERROR", "LOOKUP_ERROR" })
        QTest::newRow(status) << QStringLiteral("<code>%1</code>").arg(QLatin1String(status));
}

void tst_HelpPage::namesEverySettingsKeyAndStatus()
{
    QFETCH(QString, text);
    QVERIFY2(m_html.contains(text), qPrintable(text));
}

// QTextBrowser is a widget and needs a full QApplication.
QTEST_MAIN(tst_HelpPage)
#include "tst_helppage.moc"
