/*
 * Tests the text parsers and the size arithmetic behind combined videos. Both parsers return
 * whether they accepted the text, and fill an output value and an error message through pointers;
 * accepted values are also written back as text to check the reverse direction. The geometry rows
 * state only the expected panel size, while the placement of the cells is checked by rules that
 * hold for each layout, such as even canvas sides and fixed gaps.
 */
#include "compose/ComposeLayout.h"
#include "compose/ComposeOptions.h"

#include <QtTest>

// Layouts, overlay layer lists and grid geometry of combined videos.
class TestComposeOptions : public QObject {
    Q_OBJECT

private slots:
    void gridLayout_data();
    void gridLayout();
    void automaticLayout_data();
    void automaticLayout();
    void overlaySpec_data();
    void overlaySpec();
    void geometry_data();
    void geometry();
};

void TestComposeOptions::gridLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows"); // 0: refused
    QTest::addColumn<int>("columns");

    QTest::newRow("2x2") << "2x2" << 2 << 2;
    // Blanks around the text and around the separator are ignored, and either case of the letter
    // is accepted. Written back, this layout is "1x3".
    QTest::newRow("blanks and capital X") << " 1 X 3 " << 1 << 3;
    QTest::newRow("3x2") << "3x2" << 3 << 2;
    // Nine cells are refused although neither side exceeds 3, as 3x2 above shows; the product
    // counts, not the single side.
    QTest::newRow("too many panels") << "3x3" << 0 << 0;
    QTest::newRow("zero rows") << "0x2" << 0 << 0;
    QTest::newRow("no x") << "22" << 0 << 0;
    QTest::newRow("words") << "two by two" << 0 << 0;
}

void TestComposeOptions::gridLayout()
{
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, columns);
    // No accepted row yields 9, so a refused text that still wrote to the layout would show.
    GridLayout layout { 9, 9 };
    QString error;
    QCOMPARE(parseGridLayout(text, &layout, &error), rows > 0);
    if (rows == 0) {
        // The message has to quote the text exactly as it was given.
        QVERIFY(error.contains(text));
        QCOMPARE(layout.rows, 9); // untouched
        return;
    }
    QCOMPARE(layout.rows, rows);
    QCOMPARE(layout.columns, columns);
    QCOMPARE(gridLayoutText(layout), QStringLiteral("%1x%2").arg(rows).arg(columns));
}

void TestComposeOptions::automaticLayout_data()
{
    QTest::addColumn<int>("panels");
    QTest::addColumn<QString>("layout");
    QTest::newRow("1") << 1 << "1x1";
    QTest::newRow("2") << 2 << "1x2";
    QTest::newRow("3") << 3 << "1x3";
    QTest::newRow("4") << 4 << "2x2";
    // Five panels do not fill a rectangle of this shape, so one of the six cells stays empty.
    QTest::newRow("5") << 5 << "2x3";
    QTest::newRow("6") << 6 << "2x3";
}

void TestComposeOptions::automaticLayout()
{
    QFETCH(int, panels);
    QFETCH(QString, layout);
    QCOMPARE(gridLayoutText(automaticGridLayout(panels)), layout);
}

void TestComposeOptions::overlaySpec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<int>>("ids"); // empty: refused
    QTest::addColumn<QVector<double>>("opacities");

    // The first layer is the opaque base at 1.0 and takes no opacity from the text. What follows
    // the colon applies to the layers above it, here 0.4 to 19.
    QTest::newRow("two layers, fraction") << "10,19:0.4" << QVector<int> { 10, 19 } << QVector<double> { 1.0, 0.4 };
    QTest::newRow("percentage") << "10,19:40%" << QVector<int> { 10, 19 } << QVector<double> { 1.0, 0.4 };
    // A single opacity is spread over all upper layers: both 19 and 4 get 0.5.
    QTest::newRow("one opacity for two layers")
        << "10,19,4:0.5" << QVector<int> { 10, 19, 4 } << QVector<double> { 1.0, 0.5, 0.5 };
    // Fractions and percentages may be mixed in one list, and a blank before the percent sign is
    // allowed: "60 %" reads as 0.6.
    QTest::newRow("one opacity each") << "10, 19, 4:0.3,60 %" << QVector<int> { 10, 19, 4 }
                                      << QVector<double> { 1.0, 0.3, 0.6 };
    // The upper bound is included, while 0 is refused below. Without a percent sign, 1 means fully
    // opaque, not one per cent.
    QTest::newRow("full opacity") << "1,2:1" << QVector<int> { 1, 2 } << QVector<double> { 1.0, 1.0 };
    QTest::newRow("one layer") << "10:0.4" << QVector<int> {} << QVector<double> {};
    QTest::newRow("four layers") << "1,2,3,4:0.4" << QVector<int> {} << QVector<double> {};
    QTest::newRow("no opacity") << "10,19" << QVector<int> {} << QVector<double> {};
    QTest::newRow("zero opacity") << "10,19:0" << QVector<int> {} << QVector<double> {};
    QTest::newRow("above one") << "10,19:1.5" << QVector<int> {} << QVector<double> {};
    // The opacities must number either one or one per upper layer. Two layers have a single upper
    // one, so two values are refused.
    QTest::newRow("two opacities for one layer") << "10,19:0.4,0.5" << QVector<int> {} << QVector<double> {};
    QTest::newRow("same datasource twice") << "10,10:0.4" << QVector<int> {} << QVector<double> {};
    QTest::newRow("not a number") << "AIA,19:0.4" << QVector<int> {} << QVector<double> {};
}

void TestComposeOptions::overlaySpec()
{
    QFETCH(QString, text);
    QFETCH(QVector<int>, ids);
    QFETCH(QVector<double>, opacities);
    QVector<OverlayLayer> layers;
    QString error;
    QCOMPARE(parseOverlaySpec(text, &layers, &error), !ids.isEmpty());
    if (ids.isEmpty()) {
        QVERIFY(!error.isEmpty());
        // A refused text must leave nothing behind, even when its first ids were readable, as in
        // "10,19:1.5".
        QVERIFY(layers.isEmpty());
        return;
    }
    QCOMPARE(layers.size(), ids.size());
    for (int i = 0; i < layers.size(); ++i) {
        QCOMPARE(layers.at(i).sourceId, ids.at(i));
        // QCOMPARE compares doubles with a relative tolerance, so 40% need not give the very same
        // bits as 0.4.
        QCOMPARE(layers.at(i).opacity, opacities.at(i));
    }
    // The text written back reads as the same layers.
    QVector<OverlayLayer> again;
    QVERIFY(parseOverlaySpec(overlaySpecText(layers), &again, &error));
    QCOMPARE(again.size(), layers.size());
    QCOMPARE(again.constLast().opacity, layers.constLast().opacity);
}

void TestComposeOptions::geometry_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QVector<QSize>>("frames");
    QTest::addColumn<int>("downloadedWidth");
    QTest::addColumn<QSize>("panel");

    QTest::newRow("equal squares") << "2x2" << QVector<QSize> { { 1024, 1024 }, { 1024, 1024 } } << 1024
                                   << QSize(1024, 1024);
    // Width and height may come from different rules: the widest frame gives 1024, and the tallest
    // aspect, 1035 / 1024, then gives a height of 1035.
    QTest::newRow("largest width kept, tallest aspect")
        << "1x2" << QVector<QSize> { { 512, 512 }, { 1024, 1035 } } << 1024 << QSize(1024, 1035);
    QTest::newRow("no upscaling beyond the downloaded width")
        << "1x2" << QVector<QSize> { { 2048, 2048 }, { 1024, 1024 } } << 1024 << QSize(1024, 1024);
    // The widest frame is 320 and the tallest aspect is the square one, so the panel is 320 by
    // 320, not 320 by 256. A downloaded width of 2048 is only an upper limit and enlarges nothing.
    QTest::newRow("small frames stay small")
        << "1x3" << QVector<QSize> { { 320, 256 }, { 256, 256 } } << 2048 << QSize(320, 320);
    // A downloaded width of 0 sets no limit. The panel keeps its odd side, so the canvas has to
    // make up for it to stay even.
    QTest::newRow("odd sides") << "1x2" << QVector<QSize> { { 255, 255 } } << 0 << QSize(255, 255);
    // The downloaded width would allow 2048, so the canvas bound is what shrinks the panel here.
    // Three columns of 1343 already take 4029 pixels before separators.
    QTest::newRow("shrunk into the canvas bound")
        << "2x3" << QVector<QSize> { { 2048, 2048 } } << 2048 << QSize(1343, 1343);
}

void TestComposeOptions::geometry()
{
    QFETCH(QString, layout);
    QFETCH(QVector<QSize>, frames);
    QFETCH(int, downloadedWidth);
    QFETCH(QSize, panel);
    GridLayout grid;
    QString error;
    QVERIFY(parseGridLayout(layout, &grid, &error));
    const GridGeometry geometry = gridGeometry(grid, frames, downloadedWidth);
    QCOMPARE(geometry.panel, panel);
    // There is one rectangle per grid cell, not per frame: the 2x3 row passes a single frame and
    // still gets six.
    QCOMPARE(geometry.panels.size(), grid.cells());
    // Video formats that store colour at half resolution need even sides, so this is checked even
    // for the 255-pixel panels.
    QCOMPARE(geometry.canvas.width() % 2, 0);
    QCOMPARE(geometry.canvas.height() % 2, 0);
    QVERIFY(geometry.canvas.width() <= kMaxGridCanvasSide && geometry.canvas.height() <= kMaxGridCanvasSide);
    QVERIFY(geometry.header > 0);
    for (int i = 0; i < geometry.panels.size(); ++i) {
        const QRect cell = geometry.panels.at(i);
        QCOMPARE(cell.size(), panel);
        QVERIFY(QRect(QPoint(0, 0), geometry.canvas).contains(cell));
        QVERIFY(cell.top() >= geometry.header);
        // A thin separator between neighbours, never an overlap.
        if (i % grid.columns > 0)
            QCOMPARE(cell.left() - geometry.panels.at(i - 1).right() - 1, kGridSeparatorPixels);
        // Cells run row by row, so the one above lies grid.columns places back. QRect::bottom() is
        // the last pixel inside the rectangle, hence the extra - 1: a bottom of 99 and a top of
        // 102 leave a gap of 2.
        if (i >= grid.columns)
            QCOMPARE(cell.top() - geometry.panels.at(i - grid.columns).bottom() - 1, kGridSeparatorPixels);
    }
}

QTEST_APPLESS_MAIN(TestComposeOptions)
#include "tst_composeoptions.moc"
