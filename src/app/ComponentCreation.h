#pragma once

#include <cstdint>

class Component;
class Entity;

// Creates a component of the class, adds it to the entity with Entity::AddComponent
// and returns it; null when the class is unknown, not a component or cannot be created.
Component* AddComponentByClassId(Entity* entity, int32_t persistentClassId);

// Gives the object model the shell's component creation.
void InstallComponentCreation();
