/*
 * Declares the one call that gives the application its dark look.
 */
#pragma once

class QApplication;

void applyDarkTheme(QApplication &app);
