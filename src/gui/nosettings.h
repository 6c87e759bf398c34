#pragma once

// The window keeps no settings between runs, but Qt's own file dialog records its history,
// sizes and last folder in the user's Qt settings when it closes. This sends every user setting
// of the process where nothing can be read or written. Called once by the program, before any
// dialog opens.
void keepNoSettings();
