#pragma once
// A mesh's frame read back from the binary mesh file it wrote, for showing
// the cached frames.

class Malla;

// Shows the mesh `mesh` wrote at the current frame, read back from its
// binary mesh file: the display then holds that frame's mesh, or none when
// the frame has no readable file. False when none is shown.
bool ShowMeshFrameFile(Malla& mesh);
