#pragma once

#include <QImage>

class QWidget;

// What the window last painted for the screen where control lies: the part of its window's
// backing store, in RGB32. Unlike QWidget::grab, which renders the control afresh from its current
// state, this shows only what a paint of the window put there, so a paint that has not happened
// yet shows as the old picture. Null when the window has no backing store image (not shown yet).
QImage PaintedForScreen(const QWidget& control);

// The control rendered afresh from its current state, in RGB32: what the screen must show once
// every paint has been made.
QImage RenderedNow(QWidget& control);
