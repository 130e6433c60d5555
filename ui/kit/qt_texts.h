#pragma once

// Qt's own texts in Albanian, since Qt ships no Albanian translation: a small translator
// of our own for the standard buttons of message boxes and button boxes, the wizard's
// buttons, the edit menu of text fields, and Qt's own file, print and page-setup dialogs
// (labels, buttons, menus and the file list's column names); Albanian month and day names
// in every calendar (the date pop-ups) and in the file list's dates, while the program's
// dates and numbers keep their formats; and a file dialog that opens wide enough for its
// columns. Installed once by applyVeltoraTheme(), before any window exists; calling it
// again changes nothing.
void installAlbanianQtTexts();
