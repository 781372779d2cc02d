/*
 * Gives the whole application a dark look in three steps: the Fusion style, a palette of fixed
 * colours, and a style sheet for the tool tips.
 */
#include "ui/DarkTheme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

void applyDarkTheme(QApplication &app)
{
    // create() returns null when the style is not available, and the current style then stays.
    // setStyle takes ownership of the object.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QPalette palette;
    // QPalette::All writes the Disabled group too, so the Disabled calls must come last, or their
    // greys would be overwritten.
    const auto set = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role, int r, int g, int b) {
        palette.setBrush(group, role, QColor(r, g, b, 255));
    };
    set(QPalette::All, QPalette::Window, 45, 45, 48);
    set(QPalette::All, QPalette::WindowText, 235, 235, 235);
    set(QPalette::All, QPalette::Base, 30, 30, 32);
    set(QPalette::All, QPalette::AlternateBase, 50, 50, 53);
    set(QPalette::All, QPalette::ToolTipBase, 38, 38, 40);
    set(QPalette::All, QPalette::ToolTipText, 245, 245, 245);
    set(QPalette::All, QPalette::Text, 235, 235, 235);
    set(QPalette::All, QPalette::Button, 55, 55, 58);
    set(QPalette::All, QPalette::ButtonText, 235, 235, 235);
    set(QPalette::All, QPalette::BrightText, 255, 90, 90);
    set(QPalette::All, QPalette::Link, 90, 170, 255);
    set(QPalette::All, QPalette::Highlight, 42, 130, 218);
    set(QPalette::All, QPalette::HighlightedText, 255, 255, 255);

    set(QPalette::Disabled, QPalette::WindowText, 125, 125, 125);
    set(QPalette::Disabled, QPalette::Text, 125, 125, 125);
    set(QPalette::Disabled, QPalette::ButtonText, 125, 125, 125);
    set(QPalette::Disabled, QPalette::Highlight, 70, 70, 72);
    set(QPalette::Disabled, QPalette::HighlightedText, 150, 150, 150);

    QApplication::setPalette(palette);
    // Repeats two palette entries, so change them together: #f5f5f5 is ToolTipText (245, 245, 245)
    // and #262628 is ToolTipBase (38, 38, 40).
    app.setStyleSheet(QStringLiteral(
        "QToolTip { color: #f5f5f5; background-color: #262628; border: 1px solid #6a6a6a; padding: 3px; }"));
}
