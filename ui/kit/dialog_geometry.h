#pragma once

#include <QMargins>
#include <QRect>

class QDialog;
class QWidget;

// Installs, once per application, the filter that keeps every shown dialog inside the
// available area of its screen. Further calls do nothing.
void installDialogGeometryPolicy();

// Shrinks and moves the dialog so that its frame lies at least 12 px inside `available`;
// content that cannot shrink that far is moved, once, into a scroll area.
void fitDialogToScreen(QDialog &dialog, const QRect &available, const QMargins &frame);

// Whether the dialog's content was moved into the scroll area of a screen too small for it.
bool inScreenScrollFallback(const QWidget &dialog);
