#pragma once
// The daemon base class. Every daemon class of a plug-in derives from Daemon:
// a pre-pass and an action on a fluid, an action on an object, and the node
// types that may link it.

#include <cstdint>

#include "scene/nodo.h"

struct Fluido;
class Body;

// daemon_flags bit: the daemon also acts on fluids reloaded when going to a
// frame and before a mesh build.
constexpr uint32_t kDaemonActsOnReload = 1;

class Daemon : public Nodo {
 public:
  Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // The Nodo operations, in the base order.
  ~Daemon() override;
  void Display(GLView* view) override;
  void Save() override;
  void Load() override;
  bool Move(Vector d) override;
  bool Rotate(Vector axis, float angle) override;
  bool Rotate(Vector d) override;
  bool Scale(Vector d) override;
  void Notify(unsigned message, void* argument) override;
  void UndoChangePos() override;
  void BaseCopy(Nodo* destination, Nodo* source) override;
  void SetParameterBlock() override;

  // The daemon's own operations, in this order.
  // Start of each step, before the fluid removes the particles whose flag
  // bit 0 the daemon set.
  virtual void PreAffect(Fluido* fluid);
  // Adds force and torque to the object's rigid body.
  virtual void Affect(Body* body);
  // Adds the daemon's effect to every particle of the fluid.
  virtual void Affect(Fluido* fluid);
  // Mask of the node types that may link this daemon; every class gives it.
  virtual int GetLinkTypes() = 0;

  int AcceptedLinkTypes() const override;

  // ---- field after the Nodo fields ----
  uint32_t daemon_flags = 0;

 private:
  // Follow the parent and rebuild the matrices after a rotation or scaling.
  bool AfterTurnOrScale(bool changed);
};

// Registers a new daemon with the user interface: scene modified, daemons
// list, selection, the one emitter of the scene links it, its panel.
void AddNewDaemon(Nodo* daemon);

namespace cv {

// The daemons panel's part of registering and forgetting daemons. Each may
// stay null.
// Who sets it: the desktop program list, daemon_deleted.
struct DaemonHooks {
  HWND list = nullptr;  // the daemons list view
  // The daemon is being deleted: drop its entry and hide the panel's sections.
  void (*daemon_deleted)(Daemon* daemon) = nullptr;
};
DaemonHooks& DaemonPanelHooks();

// What the daemons panel does on its class combo and its commands.
// A daemon of the class, listed, registered and made `seldaemon`; the combo
// goes back to its first entry. Null when the class cannot be made.
Daemon* CreateDaemonOfClass(int class_id);
// Every daemon, in list order, becomes the selection; the last is `selnodo`.
void SelectAllDaemons();
// Deletes every selected daemon, one at a time.
void DeleteSelectedDaemons();

}  // namespace cv
