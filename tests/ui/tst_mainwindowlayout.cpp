/*
 * Checks that the main window stays usable on screens smaller than its preferred 1415 x 1031. Two
 * table-driven tests feed plain rectangles to the fit and centre functions and need no window at
 * all. The other two build a real MainWindow, show it and measure what is left on screen, using
 * visibleInWindow() to tell a widget that exists from one that can be seen. init() gives each test
 * and data row the same starting settings and an empty native store, so a size or choice saved
 * earlier cannot change the result.
 */
#include "app/WindowFit.h"
#include "support/TestEnvironment.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiTestMain.h"
#include "ui/WindowTestHelpers.h"

#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolBar>

// QMargins is a column type in the data tables below, and addColumn and QFETCH look columns up by
// metatype, so this has to stand at global scope ahead of their first use.
Q_DECLARE_METATYPE(QMargins)

using namespace WindowTest;

namespace {

// The part of a widget that the window shows, in window coordinates: empty when it is clipped away or
// hidden behind the edge of the window.
QRect visibleInWindow(QWidget *window, QWidget *widget)
{
    // visibleRegion() already leaves out what the parents clip, such as the part of a page
    // scrolled out of its area. Its bounding rectangle is in the widget's own coordinates.
    const QRect visible = widget->visibleRegion().boundingRect();
    // A hidden or fully clipped widget comes back as 0 x 0, which fails the size checks of the
    // callers instead of passing with a leftover position.
    if (visible.isEmpty())
        return QRect();
    // The window must be an ancestor of the widget for mapTo() to work. The intersection cuts off
    // what lies past the window's edge.
    return QRect(widget->mapTo(window, visible.topLeft()), visible.size()).intersected(window->rect());
}

} // namespace

class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fitToScreen_data();
    void fitToScreen();
    void centreOnScreen_data();
    void centreOnScreen();
    void everyPaneReachableOnASmallScreen_data();
    void everyPaneReachableOnASmallScreen();
    void firstShowFitsTheAvailableArea();
};

void TestMainWindowLayout::init()
{
    // With a curl that does not exist and a local address, the layout tests do not depend on a
    // catalog from the network.
    TestEnvironment::resetSettings({ { QStringLiteral("paths/curl"), QStringLiteral("bin/no-such-curl") },
        { QStringLiteral("network/apiBase"), QStringLiteral("http://127.0.0.1:9") } });
    clearNativeStore();
    MessageBox::setRecording(true);
}

void TestMainWindowLayout::cleanup()
{
    MessageBox::setRecording(false);
}

void TestMainWindowLayout::fitToScreen_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");

    // A default QMargins is all zeros: the window's geometry and its frame are then the same
    // rectangle.
    const QMargins noFrame;
    const QMargins titleBar(0, 30, 0, 0);
    // The frame starts 30 above the geometry, at y = 10, so it is still inside the screen and
    // nothing moves.
    QTest::newRow("fits, unchanged") << QRect(10, 40, 800, 600) << QRect(0, 0, 1920, 1080) << titleBar
                                     << QRect(10, 40, 800, 600);
    // Both sides are too large: the width is cut from 1415 to 1366, and the height to 768 - 30 =
    // 738. The top lands at 30 so that the title bar takes rows 0 to 29.
    QTest::newRow("first size on a laptop")
        << QRect(0, 0, 1415, 1031) << QRect(0, 0, 1366, 768) << titleBar << QRect(0, 30, 1366, 738);
    QTest::newRow("first size on 1280 x 720")
        << QRect(0, 0, 1415, 1031) << QRect(0, 0, 1280, 720) << noFrame << QRect(0, 0, 1280, 720);
    // The available area runs from x = 48 to 48 + 1232 = 1280. A window 600 wide that starts at
    // 1000 would end at 1600, so it moves left to 1280 - 600 = 680 and keeps its size.
    QTest::newRow("panel on the left, off the right edge")
        << QRect(1000, 100, 600, 400) << QRect(48, 0, 1232, 720) << noFrame << QRect(680, 100, 600, 400);
    // The top becomes 30, not 0, because the title bar above the geometry has to be on screen too.
    QTest::newRow("above the top edge") << QRect(100, -50, 600, 400) << QRect(0, 0, 1280, 720) << titleBar
                                        << QRect(100, 30, 600, 400);
    // A null available area means there is nothing to fit into, and the geometry must come back
    // untouched rather than shrink to nothing.
    QTest::newRow("no screen") << QRect(0, 0, 1415, 1031) << QRect() << titleBar << QRect(0, 0, 1415, 1031);
}

void TestMainWindowLayout::fitToScreen()
{
    QFETCH(QRect, geometry);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    QCOMPARE(fitWindowToScreen(geometry, available, frame), expected);
}

void TestMainWindowLayout::centreOnScreen_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");

    const QMargins titleBar(0, 30, 0, 0);
    // Across, (1920 - 1415) / 2 = 252 after rounding down. Down, the framed height is 1031 + 30 =
    // 1061, which leaves 19: half of it is 9, and the title bar adds 30, giving 39.
    QTest::newRow("first size on 1920 x 1080")
        << QRect(0, 0, 1415, 1031) << QRect(0, 0, 1920, 1080) << titleBar << QRect(252, 39, 1415, 1031);
    // The framed height of 1061 exceeds the 1053 available, so the height shrinks to 1053 - 30 =
    // 1023 and the top is 27 + 30 = 57. The width still fits and is centred as before.
    QTest::newRow("under a top panel") << QRect(0, 0, 1415, 1031) << QRect(0, 27, 1920, 1053) << titleBar
                                       << QRect(252, 57, 1415, 1023);
    QTest::newRow("larger than a laptop: fills it")
        << QRect(0, 0, 1415, 1031) << QRect(0, 0, 1366, 768) << titleBar << QRect(0, 30, 1366, 738);
    // The offset of the screen has to be added: 1920 + (1280 - 800) / 2 = 2160 across, and (1024 -
    // 600) / 2 = 212 down.
    QTest::newRow("second screen to the right")
        << QRect(0, 0, 800, 600) << QRect(1920, 0, 1280, 1024) << QMargins() << QRect(2160, 212, 800, 600);
    QTest::newRow("no screen") << QRect(0, 0, 1415, 1031) << QRect() << titleBar << QRect(0, 0, 1415, 1031);
}

void TestMainWindowLayout::centreOnScreen()
{
    QFETCH(QRect, geometry);
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    QCOMPARE(centreWindowOnScreen(geometry, available, frame), expected);
}

void TestMainWindowLayout::everyPaneReachableOnASmallScreen_data()
{
    QTest::addColumn<QSize>("size");
    // The client area of a 1280 x 720 and a 1366 x 768 screen under a title bar and a panel.
    QTest::newRow("1280 x 720") << QSize(1280, 660);
    // Both rows set aside 60 pixels of height: 720 - 660 and 768 - 708.
    QTest::newRow("1366 x 768") << QSize(1366, 708);
}

void TestMainWindowLayout::everyPaneReachableOnASmallScreen()
{
    QFETCH(QSize, size);
    MainWindow window;
    // Checked before the resize: a layout does not let its window go below the minimum, so a pane
    // that demands too much is reported here with its numbers and not as a size that never
    // arrives.
    const QSize minimum = window.minimumSizeHint();
    QVERIFY2(minimum.width() <= size.width() && minimum.height() <= size.height(),
        qPrintable(QStringLiteral("minimum %1 x %2").arg(minimum.width()).arg(minimum.height())));

    window.show();
    window.resize(size);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window system may apply a resize later, so the size is polled before anything is
    // measured.
    QTRY_COMPARE(window.size(), size);

    // The status, the log and the settings are on screen, each at a usable size.
    const QList<QPair<const char *, QSize>> panes = {
        { "statusBox", QSize(200, 100) },
        { "log", QSize(200, 150) },
        { "settimgsTab", QSize(200, 60) },
        { "catalogInfo", QSize(150, 60) },
        { "sourcesTree", QSize(200, 60) },
        { "previewLabel", QSize(150, 60) },
    };
    for (const auto &pane : panes) {
        // Measures the part on screen and not the widget's own size, which stays large even when a
        // dock or scroll area cuts it off.
        const QRect shown = visibleInWindow(&window, child<QWidget>(&window, pane.first));
        QVERIFY2(shown.width() >= pane.second.width() && shown.height() >= pane.second.height(),
            qPrintable(QStringLiteral("%1 shows %2 x %3").arg(pane.first).arg(shown.width()).arg(shown.height())));
    }
    QVERIFY(visibleInWindow(&window, child<QToolBar>(&window, "mainToolBar")).height() > 20);

    // What does not fit scrolls: the settings and the catalog boxes can be scrolled to their last rows.
    auto *settings = child<QScrollArea>(&window, "settingsScrollArea");
    // estimateLabel stands for the end of the settings page: if scrolling can bring it into view,
    // the rows above it can be reached as well.
    settings->ensureWidgetVisible(child<QWidget>(&window, "estimateLabel"));
    QVERIFY(!visibleInWindow(&window, child<QWidget>(&window, "estimateLabel")).isEmpty());
    // The catalog's buttons do not scroll: the tree and the preview do.
    for (const char *name : { "refreshButton", "aiaButton", "clearButton" }) {
        auto *button = child<QPushButton>(&window, name);
        // The right side is the button's full rectangle in window coordinates, so equality means
        // that not one pixel of it is cut off.
        QCOMPARE(visibleInWindow(&window, button), QRect(button->mapTo(&window, QPoint()), button->size()));
    }
    // The settings scroll vertically only: no row is cut at the right edge.
    QVERIFY(settings->widget()->width() >= settings->widget()->minimumSizeHint().width());
}

void TestMainWindowLayout::firstShowFitsTheAvailableArea()
{
    MainWindow window;
    // The size before the first show is the preferred one, which the checks below rely on to prove
    // that showing the window shrank it.
    QCOMPARE(window.size(), QSize(1415, 1031));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A precondition of the test and not a result: on a screen 1031 or more high the window would
    // fit anyway and the test would prove nothing.
    QVERIFY(available.height() < 1031);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // frameGeometry() includes the title bar, which geometry() leaves out.
    QVERIFY2(window.frameGeometry().height() <= available.height(),
        qPrintable(QStringLiteral("%1 on %2").arg(window.frameGeometry().height()).arg(available.height())));
    QVERIFY(window.width() < 1415);
    QVERIFY(window.geometry().top() >= available.top());
}

ZEL_UI_TEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindowlayout.moc"
