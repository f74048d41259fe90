#pragma once

// The animation module's initialiser: registers the module's classes and adds
// its life-cycle callbacks. The class table hands it to the module callbacks.
void RegisterModule_Animation();
