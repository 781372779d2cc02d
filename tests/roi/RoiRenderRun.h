#pragma once

#include "roi/RoiVideoRenderer.h"

#include <QtTest>

// Runs a renderer to its end and gives its outcome (Failed when it does not end in time).
inline RoiVideoRenderer::Outcome renderToEnd(RoiVideoRenderer &renderer, int timeoutMs = 240000)
{
    bool ended = false;
    RoiVideoRenderer::Outcome outcome = RoiVideoRenderer::Outcome::Failed;
    const QMetaObject::Connection connection
        = QObject::connect(&renderer, &RoiVideoRenderer::finished, [&](RoiVideoRenderer::Outcome result) {
              ended = true;
              outcome = result;
          });
    if (renderer.start())
        ended = QTest::qWaitFor([&ended] { return ended; }, timeoutMs);
    QObject::disconnect(connection);
    if (!ended)
        qWarning("the ROI renderer did not end in time");
    return ended ? outcome : RoiVideoRenderer::Outcome::Failed;
}
