/*
 * Computes with the outer rectangle, the window plus its frame margins, and turns the result back
 * into the inner geometry that callers set. Fitting fixes the size first and then the position;
 * centring keeps the fitted size and replaces only the position.
 */
#include "app/WindowFit.h"

#include <QtGlobal>

QRect fitWindowToScreen(const QRect &geometry, const QRect &available, const QMargins &frame)
{
    if (!available.isValid() || !geometry.isValid())
        return geometry;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    // The lower bound of 1 keeps the returned rectangle valid when the frame alone is as large as
    // the area.
    const int width = qMax(1, qMin(geometry.width(), available.width() - frameWidth));
    const int height = qMax(1, qMin(geometry.height(), available.height() - frameHeight));

    // The frame's top-left corner is kept inside the area first, so the title bar stays reachable.
    int left = geometry.x() - frame.left();
    int top = geometry.y() - frame.top();
    // An outer width of 800 at x 1900 on an area from 0 to 1920 moves to 1120.
    left = qMax(available.left(), qMin(left, available.left() + available.width() - (width + frameWidth)));
    top = qMax(available.top(), qMin(top, available.top() + available.height() - (height + frameHeight)));
    return QRect(left + frame.left(), top + frame.top(), width, height);
}

QRect centreWindowOnScreen(const QRect &geometry, const QRect &available, const QMargins &frame)
{
    const QRect fitted = fitWindowToScreen(geometry, available, frame);
    if (!available.isValid() || !geometry.isValid())
        return fitted;
    const int outerWidth = fitted.width() + frame.left() + frame.right();
    const int outerHeight = fitted.height() + frame.top() + frame.bottom();
    const int left = available.left() + qMax(0, (available.width() - outerWidth) / 2);
    const int top = available.top() + qMax(0, (available.height() - outerHeight) / 2);
    return QRect(left + frame.left(), top + frame.top(), fitted.width(), fitted.height());
}
