#pragma once

// Registers every class of the program after SceneObject: the built-in types,
// the core classes, then the module initialisers' classes.
void RegisterAllTypes();
