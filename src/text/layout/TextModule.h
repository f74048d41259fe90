#pragma once

#include <cstdint>

// The text module: its initialiser registers the font, screen text and world
// text classes and three module callbacks (bindings, create and destroy the
// interface). While the interface exists the text cache is swept every frame
// and cleared, and the font textures rebuilt, when the graphics layer asks.

constexpr int32_t kScreenTextClassId = 132;
constexpr int32_t kWorldTextClassId = 102;
// In registration order.
constexpr int32_t kTextClassIds[] = {128, 132, 102};

void RegisterModule_Text();
void RegisterTextClasses();
void CreateTextModule();
void DestroyTextModule();
