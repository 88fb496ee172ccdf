#pragma once
// The fluid material library: a small text file with a fluid's type and
// physical parameters and a free description.

struct Fluido;

namespace cv {

// Writes the material file; "Error writing library file" (box) on failure.
bool SaveMaterial(const Fluido& f, const char* path);

// Reads a material file into the fluid and names the material `name`. A file
// without the heading line shows "This is not a valid material file" and
// changes nothing; one that cannot be opened logs "Error reading %s" and
// changes nothing.
bool LoadMaterial(Fluido& f, const char* path, const char* name);

}  // namespace cv
