#pragma once
// The wet/dry map of an object: a square greyscale map (0 dry, 255 wet) that
// particle collisions paint, blurred and dried every step and written as an
// image per frame.

class Body;

// Releases the map and allocates a zeroed one of wet_resolution squared bytes.
void AllocWetDryMap(Body* body);
void FreeWetDryMap(Body* body);
// One blur and drying step (nothing unless the object has `wet_dry`).
void FilterTexture(Body* body);
// Writes the map as "<base>.<extension of texture_format>"; false when the
// format has no writer here or the file cannot be written.
bool SaveTexture(Body* body, const char* base);
// Extension of an image format index 0..26; null outside.
const char* TextureExtension(int format);

namespace cv {
// Installs the map's services into the simulation thread's hooks.
void WireWetDry();
}  // namespace cv
