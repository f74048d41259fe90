#pragma once

// Wires the screen manager to the window system: the window operations the
// screen places and styles the main window with, and the services the main
// window hands its size changes and preferences to, and the mode services of
// the back ends whose entries live in their own folders.
void InstallScreenWindowBinding();
