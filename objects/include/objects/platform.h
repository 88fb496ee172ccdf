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

// The user's choices of the two from a window (the toolbar's platform bar, the
// Preferences' "Default environment" and "Default scale"). The scene file's
// header holds both, so each is one change of the scene, marked as any edit.
void ChoosePlatform(int preset_code);
// Sets the scale alone: the objects keep their coordinates (the toolbar's
// scale field rescales them, SetSceneScale). False, and nothing changed, for
// a scale ScaleAccepted refuses.
bool ChooseDefaultScale(double scale);
