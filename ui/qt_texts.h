#pragma once

// Qt's own texts in Albanian, since Qt ships no Albanian translation: a small translator
// of our own for the standard buttons of message boxes and button boxes, the wizard's
// buttons and the edit menu of text fields, and Albanian month and day names in every
// calendar (the date pop-ups) while dates and numbers keep their formats. Installed once
// by applyVeltoraTheme(), before any window exists; calling it again changes nothing.
void installAlbanianQtTexts();
