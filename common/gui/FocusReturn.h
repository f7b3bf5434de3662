#pragma once
// When a box or dialog closes, the keyboard focus goes back to the window it belonged to.
// Without a window manager nobody else does it: the X server gives the focus to the root
// window, and the owner's keys (F1 and the rest) do nothing until the user clicks it.

namespace quellin {

// Watches every window of the application from now on; calling it again changes nothing.
void InstallFocusReturn();

} // namespace quellin
