#pragma once

// Destroys the live objects of one serialized file in ascending id order under the object
// lock, then makes the object store forget the file's ids.
void UnloadObjectsOfFile(const char* path);
