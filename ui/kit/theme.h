#pragma once

// Sets the Fusion style, the screen-fitting filter for dialogs, Qt's own texts in
// Albanian (ui/kit/qt_texts.h), the light palette and the application style sheet. Call once, after the application object exists and
// before the first window is created; calling it again changes nothing.
void applyVeltoraTheme();
