// Items of the objects panel's pages and their binding to an object.

#include "objects/objects_panel_blocks.h"

#include <cfloat>

#include "objects/body.h"
#include "objects/objects_panel.h"

namespace {

// Builds the five pages of the objects panel once and points their items at the fields of one
// object at a time. Each page is filled with item ids, labels and ranges and given the callback
// that receives its edits; binding then hands every item the address of a field in the object, so
// the page refers to live data and keeps no copy. Because those addresses lie inside the object,
// they have to be cleared before it is freed. An item's id ties together its row, its binding and
// its case in the callback, so all three change together.
constexpr float kMax = FLT_MAX;

// The type has to agree with the field bound to the id and with the cast in the page's callback,
// since the value travels as an untyped pointer.
struct Row {
  int id;
  const char* label;
  int type;
  float min, max, step;
};

// Items are added in list order. A choice item needs a list of its own and cannot be a Row, which
// is why the pages split their rows around it.
void AddRows(ParamBlock& block, std::initializer_list<Row> rows) {
  for (const Row& r : rows) block.AddItem(r.id, r.label, r.type, r.min, r.max, r.step);
}

void FillParticle(ParamBlock& b) {
  AddRows(b, {{5342, "Collision distance", PIT_FLOAT, 0, kMax, 0.05f},
              {5348, "Distance tolerance", PIT_FLOAT, 0, 0.95f, 0.05f},
              {211, "Collision tolerance", PIT_FLOAT, 0, 1, 0.05f}});
  b.AddItem(239, "Collision side", PIT_CHOICE, MakeItemList({{"Both", 0}, {"Inward", 1}, {"Outward", 2}}));
  AddRows(b, {{5080, "Friction", PIT_FLOAT, 0, kMax, 0.05f},
              {5343, "Bounce", PIT_FLOAT, 0, 1, 0.05f},
              {5341, "Sticky", PIT_FLOAT, -kMax, kMax, 0.05f},
              {5346, "Roughness", PIT_FLOAT, 0, 1, 0.05f},
              {5083, "Temperature", PIT_FLOAT, 0, kMax, 0.05f},
              {5344, "Conductivity", PIT_FLOAT, 0, kMax, 0.05f},
              {5099, "Thin face test", PIT_BOOL, 0, 0, 0}});
  b.CreateParamBlock(nullptr, ParticleInteractionCallback, 0);
}

// Ids are unique only within a page: 214 is the collision side here but the reverse normals button
// on the display page, and each page's own callback tells them apart.
void FillRigid(ParamBlock& b) {
  AddRows(b, {{176, "Dynamics", PIT_BOOL, 0, 0, 0},
              {305, "Active", PIT_BOOL, 0, 0, 0},
              {221, "Particle force", PIT_FLOAT, -kMax, kMax, 0.1f},
              {243, "Impulse", PIT_BOOL, 0, 0, 0}});
  // The number beside each label is what RigidBodyPageCallback stores in dynamics_type, so
  // renumbering a choice changes the collision method an object gets.
  b.AddItem(178, "Collision method", PIT_CHOICE,
            MakeItemList({{"Sphere", 1}, {"Box", 2}, {"Cylinder", 3}, {"Plane", 4}, {"Convex Hull", 5},
                     {"Mesh", 6}, {"Mesh-deform", 7}}));
  b.AddItem(214, "Collision side", PIT_CHOICE, MakeItemList({{"Outside", 0}, {"Inside", 1}}));
  AddRows(b, {{1528, "Mass", PIT_FLOAT, 0, kMax, 0.05f},
              {179, "Object Friction", PIT_FLOAT, 0, 1, 0.05f},
              {180, "Elasticity", PIT_FLOAT, 0, 1, 0.05f},
              {181, "Air Friction", PIT_FLOAT, 0, 1, 0.05f},
              {5333, "- Velocity Xo", PIT_FLOAT, -kMax, kMax, 0.1f},
              {5335, "- Velocity Yo", PIT_FLOAT, -kMax, kMax, 0.1f},
              {5336, "- Velocity Zo", PIT_FLOAT, -kMax, kMax, 0.1f},
              {5323, "- Rotation WXo", PIT_FLOAT, -kMax, kMax, 0.1f},
              {5073, "- Rotation WYo", PIT_FLOAT, -kMax, kMax, 0.1f},
              {5326, "- Rotation WZo", PIT_FLOAT, -kMax, kMax, 0.1f}});
  b.CreateParamBlock(nullptr, RigidBodyPageCallback, 0);
}

void FillSeaform(ParamBlock& b) {
  AddRows(b, {{272, "Seaform", PIT_BOOL, 0, 0, 0},
              {277, "Strength V", PIT_FLOAT, -kMax, kMax, 0.1f},
              {278, "Strength H", PIT_FLOAT, -kMax, kMax, 0.1f},
              {273, "Max height", PIT_DOUBLE, -kMax, kMax, 0.1f},
              {274, "Wave speed", PIT_DOUBLE, -kMax, kMax, 0.1f},
              {275, "Damping", PIT_DOUBLE, -kMax, kMax, 0.1f},
              {279, "Perturbation res.", PIT_FLOAT, -kMax, kMax, 0.1f},
              {280, "- Perturbation no.", PIT_INT, -kMax, kMax, 0.1f},
              {276, "Depth effect", PIT_DOUBLE, -kMax, kMax, 0.1f}});
  b.AddItem(270, "Static points", PIT_CHOICE, MakeItemList({{"No", 0}, {"Inward", 1}, {"Outward", 2}}));
  AddRows(b, {{295, "Texture strength", PIT_FLOAT, -kMax, kMax, 0.1f},
              {271, "Balanced mass", PIT_BUTTON, -kMax, kMax, 0.1f}});
  b.CreateParamBlock(nullptr, SeaformPageCallback, 0);
}

// The resolution row accepts any number, but TexturePageCallback ignores values below 1, because a
// map needs at least one cell.
void FillTexture(ParamBlock& b) {
  AddRows(b, {{293, "Wet/Dry texture", PIT_BOOL, 0, 0, 0},
              {292, "- resolution", PIT_INT, -kMax, kMax, 0.1f},
              {298, "- filter loops #", PIT_INT, -kMax, kMax, 0.1f},
              {300, "- filter strength", PIT_FLOAT, 0, 1, 0.1f},
              {297, "- pixel strength", PIT_INT, 0, 255, 0.1f},
              {294, "- ageing", PIT_FLOAT, -kMax, kMax, 0.1f}});
  b.CreateParamBlock(nullptr, TexturePageCallback, 0);
}

void FillDisplay(ParamBlock& b) {
  AddRows(b, {{5481, "Show normals", PIT_BOOL, 0, 0, 0},
              {225, "Normal size", PIT_FLOAT, -kMax, kMax, 0.1f}});
  b.AddItem(226, "Normal type", PIT_CHOICE, MakeItemList({{"Face", 0}, {"Vertex", 1}, {"VtxFace", 2}}));
  AddRows(b, {{214, "Reverse normals", PIT_BUTTON, -kMax, kMax, 0.1f},
              {241, "Show texture", PIT_BOOL, 0, 0, 0},
              {245, "V colors (all)", PIT_BOOL, 0, 0, 0}});
  b.CreateParamBlock(nullptr, DisplayPageCallback, 0);
}

}  // namespace

namespace cv {

// The pages are built on the first call and never freed, so references to them stay valid until
// the program ends.
ObjectPanelBlocks& ObjectPanel() {
  static ObjectPanelBlocks* blocks = [] {
    auto* p = new ObjectPanelBlocks;
    FillParticle(p->particle);
    FillRigid(p->rigid);
    FillSeaform(p->seaform);
    FillTexture(p->texture);
    FillDisplay(p->display);
    p->particle.topic = "Object: Particle interaction";
    p->rigid.topic = "Object: Rigid body";
    p->seaform.topic = "Object: Seaform";
    p->texture.topic = "Object: Texture";
    p->display.topic = "Object: Display";
    for (ParamBlock* block : {&p->particle, &p->rigid, &p->seaform, &p->texture, &p->display})
      block->node_types = NT_OBJECT;
    return p;
  }();
  return *blocks;
}

// Has to run again whenever a condition tested here changes, since the tests are made only at
// binding time. A null object leaves the previous binding in place.
void BindObjectPanel(Body* b) {
  if (!b) return;
  ObjectPanelBlocks& p = ObjectPanel();
  // An active probe skips only the showing of the node; the items below are bound either way.
  if (!BindingProbe::Active())
    for (ParamBlock* block : {&p.particle, &p.rigid, &p.seaform, &p.texture, &p.display}) block->ShowNode(b);

  ParamBlock& pi = p.particle;
  pi.SetItem(5342, &b->collision_distance, true);
  pi.SetItem(5348, &b->distance_tolerance, true);
  pi.SetItem(211, &b->collision_tolerance, true);
  pi.SetItem(239, &b->collision_side, true);
  pi.SetItem(5080, &b->friction, true);
  pi.SetItem(5343, &b->bounce, true);
  pi.SetItem(5341, &b->sticky, true);
  pi.SetItem(5346, &b->roughness, true);
  pi.SetItem(5083, &b->temperature, true);
  pi.SetItem(5344, &b->conductivity, true);
  pi.SetItem(5099, &b->thin_face_test, true);

  ParamBlock& d = p.display;
  d.SetItem(5481, &b->show_normals, true);
  d.SetItem(225, &b->normal_size, true);
  d.SetItem(226, &b->normal_type, true);
  d.SetItem(214, nullptr, true);
  d.SetItem(241, &b->show_texture, true);
  // This is one global flag rather than a field of the object, so the item shows the same value
  // whichever object is bound.
  d.SetItem(245, &velocity_colors, true);

  ParamBlock& r = p.rigid;
  const bool has_body = b->rigid != nullptr;
  // Without a rigid body these items get a null value and a false flag. Dynamics stays bound
  // outside this helper, because it is the switch that builds the body.
  auto bind = [&](int id, void* v) { r.SetItem(id, has_body ? v : nullptr, has_body); };
  r.SetItem(176, &b->dynamics, true);
  bind(305, &b->active);
  bind(221, &b->particle_force);
  bind(243, &b->impulse);
  bind(178, &b->dynamics_type);
  // The side applies to the DT_MESH method alone; with another method the value stays bound but
  // the flag is false.
  r.SetItem(214, has_body ? &b->mesh_side : nullptr, has_body && b->dynamics_type == DT_MESH);
  bind(179, &b->object_friction);
  bind(180, &b->elasticity);
  bind(181, &b->air_friction);
  bind(1528, &b->mass);
  // AX, AY and AZ follow the platform preset. With preset 2 they are 0, 2 and 1, so Velocity Yo
  // binds initial_velocity[2]; after a change of preset the old addresses stay until the next
  // binding.
  bind(5333, &b->initial_velocity[AX]);
  bind(5335, &b->initial_velocity[AY]);
  bind(5336, &b->initial_velocity[AZ]);
  bind(5323, &b->initial_angular_velocity[AX]);
  bind(5073, &b->initial_angular_velocity[AY]);
  bind(5326, &b->initial_angular_velocity[AZ]);

  ParamBlock& t = p.texture;
  t.SetItem(293, &b->wet_dry, true);
  // The settings keep their values bound while the wet/dry texture is off; only the flag follows
  // wet_dry.
  t.SetItem(292, &b->wet_resolution, b->wet_dry);
  t.SetItem(298, &b->wet_filter_loops, b->wet_dry);
  t.SetItem(300, &b->wet_filter_strength, b->wet_dry);
  t.SetItem(297, &b->wet_pixel_strength, b->wet_dry);
  t.SetItem(294, &b->wet_ageing, b->wet_dry);

  ParamBlock& s = p.seaform;
  s.SetItem(272, &b->floating, true);
  BindSeaformPage(b, s);
}

// Clears the pages only if they are bound to this object, so removing one object leaves another's
// binding alone. A null object clears nothing.
void UnbindObjectPanel(const Body* b) {
  ObjectPanelBlocks& p = ObjectPanel();
  bool bound = false;
  // Collision distance serves as the marker because BindObjectPanel binds it without any
  // condition. Only addresses are compared; no field of the object is read.
  for (const auto& item : p.particle.items) bound = bound || (b && item->value == &b->collision_distance);
  if (!bound) return;
  for (ParamBlock* block : {&p.particle, &p.rigid, &p.seaform, &p.texture, &p.display}) {
    for (std::size_t i = 0; i < block->items.size(); ++i) block->SetItem(block->items[i]->id, nullptr, false);
    block->ShowNode(nullptr);
  }
}

}  // namespace cv

// The base class sets up its part first, then the object pages are bound. ReloadObjectCommand
// calls this for the selected object so that the pages match it after the reload.
void Body::SetParameterBlock() {
  Nodo::SetParameterBlock();
  cv::BindObjectPanel(this);
}
