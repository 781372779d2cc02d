// Leaving the ROI tool with ROIs changed since rois.json was written asks to save or drop them first, whichever
// way it is left (Close, Esc, the window's close button); nothing is asked when nothing changed.
#include "roi/RoiPrompt.h"
#include "roi/RoiVideoDialog.h"
#include "support/SessionFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// Every test starts in init() from a fresh temporary session whose rois.json holds one ROI, with
// the dialog already on screen. Two RoiPrompt hooks stand in for the message boxes: they record
// what would have been shown and reply with m_answer. A test then drives widgets found by object
// name and compares the number of questions, the dialog's visibility and the bytes of rois.json.
// The hooks capture the test object, so they are set before the dialog is made and removed after
// it is gone.
Q_DECLARE_METATYPE(RoiPrompt::SaveChoice)

class TestRoiUnsaved : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leaving_data();
    void leaving();
    void savedChangesAskNothing();
    void failedSaveKeepsTheToolOpen();

private:
    void openSession();
    QByteArray roisFile() const;
    // Finds widgets by their object name, so the names set in the dialog are part of what these
    // tests rely on. A wrong name or type gives null.
    template <typename T> T *child(const char *name) const { return m_dialog->findChild<T *>(name); }

    // Declared before m_dialog, so at destruction the folder outlives the dialog that works in it.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<RoiVideoDialog> m_dialog;
    QString m_session;
    QStringList m_questions;
    QStringList m_warnings;
    // Read when a question is asked, not when the hook is set. init() does not reset it, so a test
    // that expects a question sets it before leaving.
    RoiPrompt::SaveChoice m_answer = RoiPrompt::SaveChoice::Cancel;
};

void TestRoiUnsaved::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_questions.clear();
    m_warnings.clear();
    RoiPrompt::setMessageHook([this](RoiPrompt::Kind, const QString &, const QString &text) { m_warnings << text; });
    RoiPrompt::setSaveQuestionHook([this](const QString &title, const QString &text) {
        // Title and text are joined so that one prefix check in leaving() covers both.
        m_questions << title + QLatin1Char('|') + text;
        return m_answer;
    });
    openSession();
}

void TestRoiUnsaved::cleanup()
{
    // The dialog goes first, while the hooks are still in place for anything it may ask.
    m_dialog.reset();
    RoiPrompt::setMessageHook({});
    RoiPrompt::setSaveQuestionHook({});
}

void TestRoiUnsaved::openSession()
{
    SessionFixture fixture(m_dir->filePath("session"));
    fixture.addSourceWithFrames(10, "AIA 171", "AIA", 3, QSize(512, 512));
    fixture.writeAll();
    // Position and size are fractions of the frame: a width of 0.5 on 512 pixels is 256, so the
    // widths 100, 128 and 64 set by the tests are real changes.
    const QJsonObject roi { { "name", "Spot" }, { "x", 0.25 }, { "y", 0.25 }, { "width", 0.5 }, { "height", 0.5 },
        { "rotation", 0 }, { "enabled", true } };
    fixture.writeText("rois.json", QJsonDocument(QJsonObject { { "rois", QJsonArray { roi } } }).toJson());
    m_session = fixture.directory();
    // Built only once rois.json is in place, since the tests expect the ROI to be loaded from the
    // start.
    m_dialog.reset(new RoiVideoDialog(m_session));
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.data()));
}

QByteArray TestRoiUnsaved::roisFile() const
{
    QFile file(QDir(m_session).filePath("rois.json"));
    // A missing or unreadable file reads as empty, which a comparison with the earlier bytes
    // reports as a change.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestRoiUnsaved::leaving_data()
{
    QTest::addColumn<QString>("edit"); // "", "width", "name", "uncheck"
    QTest::addColumn<QString>("leave"); // "close", "escape", "window"
    QTest::addColumn<RoiPrompt::SaveChoice>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    // Whether the bytes of rois.json differ afterwards, not just whether a save was tried.
    QTest::addColumn<bool>("written");

    QTest::newRow("unchanged, Close") << ""
                                      << "close" << RoiPrompt::SaveChoice::Cancel << false << true << false;
    QTest::newRow("unchanged, Esc") << ""
                                    << "escape" << RoiPrompt::SaveChoice::Cancel << false << true << false;
    QTest::newRow("width, Esc, cancel") << "width"
                                        << "escape" << RoiPrompt::SaveChoice::Cancel << true << false << false;
    QTest::newRow("width, Esc, discard") << "width"
                                         << "escape" << RoiPrompt::SaveChoice::Discard << true << true << false;
    QTest::newRow("width, Esc, save") << "width"
                                      << "escape" << RoiPrompt::SaveChoice::Save << true << true << true;
    QTest::newRow("width, Close, save") << "width"
                                        << "close" << RoiPrompt::SaveChoice::Save << true << true << true;
    QTest::newRow("width, window closed, cancel")
        << "width"
        << "window" << RoiPrompt::SaveChoice::Cancel << true << false << false;
    // No Enter is sent after the text is set, so the name must be picked up by the act of leaving.
    QTest::newRow("name still being typed, Close, save")
        << "name"
        << "close" << RoiPrompt::SaveChoice::Save << true << true << true;
    QTest::newRow("unchecked, Close, discard") << "uncheck"
                                               << "close" << RoiPrompt::SaveChoice::Discard << true << true << false;
}

void TestRoiUnsaved::leaving()
{
    QFETCH(QString, edit);
    QFETCH(QString, leave);
    QFETCH(RoiPrompt::SaveChoice, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QFETCH(bool, written);
    m_answer = answer;
    const QByteArray before = roisFile();
    QCOMPARE(m_dialog->rois().size(), 1);

    if (edit == QLatin1String("width")) {
        child<QSpinBox>("roiWidthSpin")->setValue(100);
    } else if (edit == QLatin1String("name")) {
        auto *name = child<QLineEdit>("roiNameEdit");
        name->setFocus();
        // setText() does not emit editingFinished, which leaves the edit pending as it is while
        // someone types.
        name->setText(QStringLiteral("Loop"));
    } else if (edit == QLatin1String("uncheck")) {
        child<QListWidget>("roiList")->item(0)->setCheckState(Qt::Unchecked);
    }

    if (leave == QLatin1String("close"))
        QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
    else if (leave == QLatin1String("escape"))
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
    else
        m_dialog->close();

    // Exactly one question: a close that asked twice on its way out would fail here too.
    QCOMPARE(m_questions.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY2(m_questions.first().startsWith(QLatin1String("ROI video|The ROIs were changed")),
            qPrintable(m_questions.first()));
    QCOMPARE(m_dialog->isVisible(), !closed);
    QCOMPARE(roisFile() != before, written);
    if (written) {
        const QJsonObject saved = QJsonDocument::fromJson(roisFile()).object();
        const QJsonObject roi = saved.value("rois").toArray().at(0).toObject();
        // The spin box counts pixels while the file keeps a fraction: 100 / 512 = 0.1953125.
        if (edit == QLatin1String("width"))
            QCOMPARE(roi.value("width").toDouble(), 100.0 / 512);
        if (edit == QLatin1String("name"))
            QCOMPARE(roi.value("name").toString(), QStringLiteral("Loop"));
    }
    QVERIFY(m_warnings.isEmpty());
    if (!closed) {
        // Asked again on the next try: a cancel keeps the changes unsaved.
        m_answer = RoiPrompt::SaveChoice::Discard;
        // The list is not cleared in between, so the second question brings the count to 2.
        QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
        QCOMPARE(m_questions.size(), 2);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(roisFile(), before);
    }
}

void TestRoiUnsaved::savedChangesAskNothing()
{
    child<QSpinBox>("roiWidthSpin")->setValue(128);
    // An explicit save makes the saved state the new point of comparison, so closing right after
    // it has nothing to ask.
    QTest::mouseClick(child<QPushButton>("saveRoisButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
    QVERIFY(m_questions.isEmpty());
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(
        QJsonDocument::fromJson(roisFile()).object().value("rois").toArray().at(0).toObject().value("width").toDouble(),
        128.0 / 512);
}

void TestRoiUnsaved::failedSaveKeepsTheToolOpen()
{
    child<QSpinBox>("roiWidthSpin")->setValue(64);
    // rois.json cannot be replaced: its place is taken by a folder.
    QVERIFY(QFile::remove(QDir(m_session).filePath("rois.json")));
    // A folder of that name blocks the write without relying on file permissions.
    QVERIFY(QDir(m_session).mkdir("rois.json"));
    m_answer = RoiPrompt::SaveChoice::Save;
    QTest::keyClick(m_dialog.data(), Qt::Key_Escape);
    QCOMPARE(m_questions.size(), 1);
    QCOMPARE(m_warnings.size(), 1);
    // After a failed save the tool stays open, since closing would lose the edits; the single
    // warning tells the user why.
    QVERIFY(m_dialog->isVisible());
}

QTEST_MAIN(TestRoiUnsaved)
#include "tst_roiunsaved.moc"
