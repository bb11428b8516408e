#pragma once

// Loads Qt's own German translations (the file dialog, the standard buttons), so that every
// surface of the window speaks German whatever the user's locale. Call once the application
// object exists and before any window is built: a dialog takes its texts when it is created.
// Returns false when the translations are not installed; the program then goes on with Qt's
// English texts.
bool InstallGermanQtTexts();
