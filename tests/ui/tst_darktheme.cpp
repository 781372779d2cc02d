/*
 * Checks that applyDarkTheme gives the application the Fusion style, a fixed palette and a tooltip
 * style sheet. The theme is applied once, in initTestCase(), and the test functions then read the
 * shared application object, so whatever one of them changes there has to be put back for the
 * next. The palette is checked role by role from a data table, and once more through a widget.
 */
#include "ui/DarkTheme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

class TestDarkTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void usesFusionStyle();
    void paletteColours_data();
    void paletteColours();
    void widgetsInheritThePalette();
    void toolTipStyleSheet();
};

void TestDarkTheme::initTestCase()
{
    // Start from another style, so that Fusion can only come from the theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QVERIFY(!QApplication::style()->inherits("QFusionStyle"));
    applyDarkTheme(*qApp);
}

void TestDarkTheme::usesFusionStyle()
{
    // The style sheet wraps the style in a proxy; without a sheet the
    // application style is the one applyDarkTheme chose.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    const QStyle *style = QApplication::style();
    QVERIFY(style);
    // The name is copied and the sheet put back before the comparison: a failing QCOMPARE returns
    // at once and would leave toolTipStyleSheet() without the sheet it reads.
    const QString className = QString::fromLatin1(style->metaObject()->className());
    qApp->setStyleSheet(sheet);
    QCOMPARE(className, QStringLiteral("QFusionStyle"));
}

void TestDarkTheme::paletteColours_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("enabled");
    QTest::addColumn<QColor>("disabled");

    // The text of windows, views and buttons dims when disabled and the highlight pair turns grey;
    // the other roles keep one colour in all groups.
    const QColor dimText(125, 125, 125);
    QTest::newRow("Window") << int(QPalette::Window) << QColor(45, 45, 48) << QColor(45, 45, 48);
    QTest::newRow("WindowText") << int(QPalette::WindowText) << QColor(235, 235, 235) << dimText;
    QTest::newRow("Base") << int(QPalette::Base) << QColor(30, 30, 32) << QColor(30, 30, 32);
    QTest::newRow("AlternateBase") << int(QPalette::AlternateBase) << QColor(50, 50, 53) << QColor(50, 50, 53);
    QTest::newRow("ToolTipBase") << int(QPalette::ToolTipBase) << QColor(38, 38, 40) << QColor(38, 38, 40);
    QTest::newRow("ToolTipText") << int(QPalette::ToolTipText) << QColor(245, 245, 245) << QColor(245, 245, 245);
    QTest::newRow("Text") << int(QPalette::Text) << QColor(235, 235, 235) << dimText;
    QTest::newRow("Button") << int(QPalette::Button) << QColor(55, 55, 58) << QColor(55, 55, 58);
    QTest::newRow("ButtonText") << int(QPalette::ButtonText) << QColor(235, 235, 235) << dimText;
    QTest::newRow("BrightText") << int(QPalette::BrightText) << QColor(255, 90, 90) << QColor(255, 90, 90);
    QTest::newRow("Link") << int(QPalette::Link) << QColor(90, 170, 255) << QColor(90, 170, 255);
    QTest::newRow("Highlight") << int(QPalette::Highlight) << QColor(42, 130, 218) << QColor(70, 70, 72);
    QTest::newRow("HighlightedText") << int(QPalette::HighlightedText) << QColor(255, 255, 255)
                                     << QColor(150, 150, 150);
}

void TestDarkTheme::paletteColours()
{
    QFETCH(int, role);
    QFETCH(QColor, enabled);
    QFETCH(QColor, disabled);
    const QPalette palette = QApplication::palette();
    const auto colourRole = QPalette::ColorRole(role);
    // color() returns a brush's colour even when its pattern paints nothing, so the solid pattern
    // is checked apart.
    QCOMPARE(palette.brush(QPalette::Active, colourRole).style(), Qt::SolidPattern);
    QCOMPARE(palette.color(QPalette::Active, colourRole), enabled);
    QCOMPARE(palette.color(QPalette::Inactive, colourRole), enabled);
    QCOMPARE(palette.color(QPalette::Disabled, colourRole), disabled);
    QCOMPARE(palette.color(QPalette::Disabled, colourRole).alpha(), 255);
}

void TestDarkTheme::widgetsInheritThePalette()
{
    QWidget widget;
    // A widget without a parent takes the application palette. Window has one colour in all
    // groups, so it does not matter which group is current here.
    QCOMPARE(widget.palette().color(QPalette::Window), QColor(45, 45, 48));
    QCOMPARE(widget.palette().color(QPalette::Disabled, QPalette::Text), QColor(125, 125, 125));
}

void TestDarkTheme::toolTipStyleSheet()
{
    // #f5f5f5 is 245, 245, 245 and #262628 is 38, 38, 40: the ToolTipText and ToolTipBase colours
    // of the table above, so a change to one side has to be made on the other.
    QCOMPARE(qApp->styleSheet(),
        QStringLiteral("QToolTip { color: #f5f5f5; background-color: #262628; border: 1px solid #6a6a6a; "
                       "padding: 3px; }"));
}

QTEST_MAIN(TestDarkTheme)
#include "tst_darktheme.moc"
