#pragma once
// Turning objects into rigid bodies of the one rigid-body world, and the
// model side of the objects panel: the change callbacks of its pages and
// "Remove all". The panel window itself lives with the user interface.

#include "objects/body.h"

class rigid_body;

// Builds the object's rigid body from its mesh and settings into `rigid`
// (an old one is destroyed first); it is not inserted into the world. Null
// when the shape cannot be made.
rigid_body* CreateRigidBody(Body* body);
// Builds the rigid body and inserts it into RigidWorld().
void BuildAndInsertRigidBody(Body* body);
// Re-places the rigid body after a change of the node item `item`
// (0: everything), then takes the state as the previous snapshot.
void SyncRigidBodyPose(Body* body, int item);
// A deformable rigid body follows the object's current vertices.
void UpdateDynamics(Body* body);

// Change callbacks of the objects panel (item id, new value, node; a null
// node means the panel's current object, `selnodo`).
bool ParticleInteractionCallback(int id, void* value, Nodo* node);
bool RigidBodyPageCallback(int id, void* value, Nodo* node);
bool TexturePageCallback(int id, void* value, Nodo* node);
bool DisplayPageCallback(int id, void* value, Nodo* node);

// Deletes every object and closes the scene-data file.
void RemoveAllObjects();

// "V colors (all)": dynamic objects show their speed as a colour.
extern bool velocity_colors;

namespace cv {

// What the panel model asks of the viewports and the texture loader; each
// may stay null.
struct ObjectPanelHooks {
  // A viewport command with the object: 296 rebuild its texture, 299 drop it.
  void (*viewport_command)(int command, Body* body) = nullptr;
  // Loads the object's image texture from `texture_path`.
  void (*load_texture)(Body* body) = nullptr;
};
ObjectPanelHooks& PanelHooks();

// Installs the rigid-body set-up into the object hooks.
void WireDynamicsSetup();

}  // namespace cv
