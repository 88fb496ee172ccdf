#pragma once
// Scene scale and platform preset: how geometry and scene-data files map
// their coordinates into the scene.

#include <cstdint>

// The scene scale: readers multiply positions by it, writers divide.
extern float scale_scene;
// The platform preset 1 to 7 (1 Lightwave, 2 3ds max, 3 Softimage|XSI,
// 4 Maya Y up, 5 Maya Z up, 6 Cinema4D, 7 Houdini).
extern int32_t preset;

// Applies `preset_code`: sets AX, AY, AZ and matrix_method and remembers it.
// Any other value logs a warning and puts `preset` back to the last preset
// applied.
void SetPlatform(int preset_code);
