#pragma once

// The OpenGL back end's part of the screen's mode changes: the main and the
// window contexts, the window's pixel format and context for a size and
// sample count, and the framebuffers of the full-screen intermediate target.
// Installed at start-up; every entry works on the OpenGL device when one runs.
void InstallOpenGLScreenServices();
// Drops the remembered window context without touching GL (tests).
void ForgetOpenGLWindowContextForTesting();
