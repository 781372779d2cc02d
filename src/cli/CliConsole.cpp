/*
 * Writes log lines, plain lines and one progress line to two devices that may share a terminal.
 * The output methods that print take the same path: clear the progress line, write the text, then
 * let showProgress() draw the progress again below it. The progress setters store their values and
 * call showProgress(), which decides whether anything is due. The free functions at the end only
 * build text.
 */
#include "cli/CliConsole.h"

#include "app/LogClassifier.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

CliConsole::CliConsole(QIODevice *outDevice, QIODevice *errDevice, bool errIsTerminal, int terminalColumns)
    : out(outDevice)
    , err(errDevice)
    , terminal(errIsTerminal)
    , columns(std::max(terminalColumns, 20))
{
}

void CliConsole::write(QIODevice *device, const QString &text)
{
    // The devices are unbuffered: lines reach a pipe at once, so scripts can follow the log live.
    device->write(text.toUtf8());
}

// The line is erased on err even when the text that follows goes to out, because both can end on
// the same terminal. Resetting progressShown makes the next showProgress() draw again although the
// text is unchanged.
void CliConsole::clearProgressLine()
{
    if (terminal && progressShown) {
        write(err, QStringLiteral("\r\x1b[K"));
        progressShown = false;
    }
}

void CliConsole::setVerbosity(CliVerbosity level)
{
    verbosity = level;
}

bool CliConsole::shows(const LogLine &line) const
{
    switch (verbosity) {
    case CliVerbosity::Quiet:
        return isErrorLogLine(line);
    case CliVerbosity::Normal:
        return line.severity != LogSeverity::Tool;
    case CliVerbosity::Verbose:
        return true;
    }
    return true;
}

void CliConsole::writeLogLine(QIODevice *device, const LogLine &line)
{
    // The window's "ERR n" and the exit code 3 count the same lines, shown or not.
    if (isErrorLogLine(line))
        ++errorLines;
    if (!shows(line))
        return;
    clearProgressLine();
    write(device, timestampedLines(line.text, QTime::currentTime()));
    showProgress();
}

void CliConsole::logLine(const LogLine &line)
{
    writeLogLine(out, line);
}

void CliConsole::summaryLine(const QString &text)
{
    clearProgressLine();
    write(out, timestampedLines(text, QTime::currentTime()));
    showProgress();
}

void CliConsole::printLine(const QString &text)
{
    clearProgressLine();
    write(out, text + QLatin1Char('\n'));
    showProgress();
}

void CliConsole::errorLine(const QString &text)
{
    clearProgressLine();
    write(err, text + QLatin1Char('\n'));
    showProgress();
}

void CliConsole::logToErr(const LogLine &line)
{
    writeLogLine(err, line);
}

void CliConsole::setState(const QString &text)
{
    state = text;
    showProgress();
}

void CliConsole::setProgress(int newValue, int newMaximum)
{
    value = newValue;
    maximum = newMaximum;
    progressKnown = true;
    showProgress();
}

void CliConsole::setStatus(const QString &newState, int newValue, int newMaximum)
{
    state = newState;
    value = newValue;
    maximum = newMaximum;
    progressKnown = true;
    showProgress();
}

void CliConsole::setPace(const QString &text)
{
    pace = text;
    showProgress();
}

void CliConsole::showProgress()
{
    // Nothing is drawn until both a state and figures have arrived. After finishProgress() the
    // figures must be set anew, while the state is kept.
    if (!progressKnown || state.isEmpty() || verbosity == CliVerbosity::Quiet)
        return;
    const QString text = progressText(state, value, maximum, pace);
    if (terminal) {
        if (progressShown && text == lastProgressText)
            return;
        // Cut to the terminal width: a wrapped line could not be rewritten with "\r".
        write(err, QStringLiteral("\r\x1b[K") + text.left(columns - 1));
        progressShown = true;
    } else if (text != lastProgressText) {
        // Without a terminal, a line is written only when the text changed, so the redraw after a
        // log line adds nothing here.
        write(err, timestampedLine(text, QTime::currentTime()) + QLatin1Char('\n'));
    }
    lastProgressText = text;
}

void CliConsole::finishProgress()
{
    if (terminal && progressShown) {
        write(err, QStringLiteral("\n"));
        progressShown = false;
    }
    progressKnown = false;
    pace.clear();
    lastProgressText.clear();
}

QString timestampedLine(const QString &text, const QTime &localTime)
{
    return QStringLiteral("[%1] ").arg(localTime.toString(QStringLiteral("HH:mm:ss"))) + text;
}

QString timestampedLines(const QString &text, const QTime &localTime)
{
    // Tool output arrives in chunks of several lines, ffmpeg's with carriage returns:
    // every line gets its own stamp so that the output stays one record a line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // Text that ends in a line break leaves an empty last piece: "a\r\nb\n" splits into "a", "b"
    // and "", and two stamped lines come out. Empty text is a single piece and still gives one
    // stamped line.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    QString result;
    for (const QString &line : qAsConst(lines))
        result += timestampedLine(line, localTime) + QLatin1Char('\n');
    return result;
}

QString progressText(const QString &state, int value, int maximum, const QString &pace)
{
    const int range = std::max(maximum, 1);
    // Only the percentage uses the clamped value; the figures show value as given. With value 5
    // and maximum 0 the range is 1, and the text ends in "5 / 1  (100%)".
    const int clamped = std::clamp(value, 0, range);
    // Widened before the multiplication, since a 32-bit int would overflow above 21474836. The
    // division rounds down: 2 of 3 gives 66.
    const int percent = static_cast<int>(static_cast<qint64>(clamped) * 100 / range);
    const QString figures = QStringLiteral("%1  %2 / %3  (%4%)")
                                .arg(state, QString::number(value), QString::number(range), QString::number(percent));
    return pace.isEmpty() ? figures : figures + QStringLiteral("  |  ") + pace;
}
