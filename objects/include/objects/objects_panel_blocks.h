#pragma once
// The parameter blocks of the objects panel's five object pages and how an
// object binds them. The node page is the shared one of every node type.

#include "scene/paramblock.h"

class Body;

namespace cv {

struct ObjectPanelBlocks {
  ParamBlock particle;  // "Particle interaction"
  ParamBlock rigid;     // "Rigid body"
  ParamBlock seaform;   // "Seaform"
  ParamBlock texture;   // "Texture"
  ParamBlock display;   // "Display"
};

// The blocks, filled with their items and callbacks on first use.
ObjectPanelBlocks& ObjectPanel();

// Binds the pages to an object and enables what applies to it now.
void BindObjectPanel(Body* body);
// An object going away: pages bound to it are left bound to nothing, so no
// panel reads its fields afterwards.
void UnbindObjectPanel(const Body* body);

}  // namespace cv
