// The killers that judge a particle by what it is rather than where it is:
// its age, its speed, the time it has spent without neighbours, and the
// object it last collided with.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "objects/body.h"
#include "particle_removal.h"
#include "scene/timeline.h"
#include "host/host.h"

namespace cv::daemons {

// The children never take the fluid past its maximum: they keep their
// parent's speed give or take 0.1, so a killer splits most of them again at
// the next step, and an unbounded fluid would double (or more) every step
// until the run crawls and memory runs out.
//
// They share the parent's mass (with the parent itself when it stays): the
// children stand where the parent stood, and each with a whole particle's
// mass would multiply the density there by their number at every split. A
// fast particle split again at every step would pile up most of the fluid
// on one point, and the pressure of that pile flings the fluid apart within
// a frame.
void SplitParticle(Particula& p, int children, bool parent_stays) {
  Fluido* fluid = p.fluid;
  if (!fluid) return;
  const int made = std::max(0, std::min(children, fluid->max_particles - fluid->count));
  if (made == 0) return;
  const float share = p.mass / static_cast<float>(parent_stays ? made + 1 : made);
  if (parent_stays) {
    p.mass = share;
    p.flags |= PF_SPLIT;
  }
  for (int i = 0; i < made; ++i) {
    const float r1 = RandomSigned();
    const float r2 = RandomSigned();
    const float r3 = RandomSigned();
    Particula* child = fluid->CreaParticula(p.position, p.velocity + Vector(0.1f * r1, 0.1f * r2, 0.1f * r3));
    if (!child) continue;
    child->force = p.force;
    child->mass = share;
    child->flags |= PF_SPLIT;
  }
}

namespace {

// Property killers draw nothing of their own and never follow a matrix.
template <class Fields>
class KillerBase : public FieldsDaemon<Fields> {
 public:
  KillerBase(Descriptor& d, ParamBlock& block) : FieldsDaemon<Fields>(d, block, kLinksEmittersOnly, Dependents::Keep) {}
  void Display(GLView* view) override { Daemon::Display(view); }
};

// ---- ~ Age ----

constexpr int kItemLifeTime = 1;
constexpr int kItemSplit = 2;
constexpr int kItemChildren = 3;
constexpr int kItemVariation = 139;

struct AgeFields {
  float life_time = 1.0f;
  bool split = false;
  int32_t children = 2;
  int32_t variation = 0;  // frames
};

ParamBlock age_block;

class KillAgeDaemon : public KillerBase<AgeFields> {
 public:
  KillAgeDaemon() : KillerBase(KillAgeDescriptor(), age_block) { Animate(kItemLifeTime, &f.life_time); }

  void PreAffect(Fluido* fluid) override {
    const float spread = static_cast<float>(f.variation) / static_cast<float>(FPS);
    RemoveParticlesWhere(fluid, [&](Particula& p) {
      if (RandomSigned() * spread + f.life_time > p.age) return false;
      if (f.split) SplitParticle(p, f.children, false);
      return true;
    });
  }

 protected:
  void CopyFields(const ForceDaemon&) override {}
  void Stream(FieldStream& s) override {
    s.F32(f.life_time);
    s.Bool(f.split);
    s.I32(f.children);
    if (s.After(70)) s.I32(f.variation);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.life_time};
    return 1;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemLifeTime: return &f.life_time;
      case kItemVariation: return &f.variation;
      case kItemSplit: return &f.split;
      case kItemChildren: return &f.children;
    }
    return nullptr;
  }
  bool ItemEnabled(int id) override { return id != kItemChildren || f.split; }
};

DaemonDescriptor<KillAgeDaemon> age_descriptor(22, "~ Age", "Destruction by age", 1, age_block,
                                               {{kItemLifeTime, "Life time", PIT_FLOAT},
                                                {kItemVariation, "Variation (frames)", PIT_INT},
                                                {kItemSplit, "Split", PIT_BOOL},
                                                {kItemChildren, "Num of child", PIT_INT}});

// ---- ~ Speed ----

constexpr int kItemMinSpeed = 111;
constexpr int kItemMaxSpeed = 1;
constexpr int kItemLimitKeep = 121;

struct SpeedFields {
  float min_speed = 0.0f;
  float max_speed = 10.0f;
  bool split = false;
  bool limit_keep = false;
  int32_t children = 2;
};

ParamBlock speed_block;

class KillSpeedDaemon : public KillerBase<SpeedFields> {
 public:
  KillSpeedDaemon() : KillerBase(KillSpeedDescriptor(), speed_block) {
    Animate(kItemMinSpeed, &f.min_speed);
    Animate(kItemMaxSpeed, &f.max_speed);
  }

  void PreAffect(Fluido* fluid) override {
    RemoveParticlesWhere(fluid, [&](Particula& p) {
      const float s = p.velocity.Modulo();
      if (!(s > f.max_speed || s < f.min_speed)) return false;
      // A particle is split once. Its children leave at its own speed, so
      // they are out of the range at once: split again at every step, the
      // same matter would fill the fluid to its maximum within a frame with
      // piles of particles standing on one point, which the pressure flings
      // apart at hundreds of metres a second.
      if (f.split && !(p.flags & PF_SPLIT)) SplitParticle(p, f.children, f.limit_keep);
      if (!f.limit_keep) return true;
      // A resting particle has no direction to keep: it normalises to zero
      // and stays at rest.
      p.velocity = Normaliza(p.velocity) * (s > f.max_speed ? f.max_speed : f.min_speed);
      return false;
    });
  }

 protected:
  void Stream(FieldStream& s) override {
    s.F32(f.min_speed);
    s.F32(f.max_speed);
    s.Bool(f.split);
    s.I32(f.children);
    if (s.After(25)) s.Bool(f.limit_keep);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.min_speed};
    out[1] = {&f.max_speed};
    return 2;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemMinSpeed: return &f.min_speed;
      case kItemMaxSpeed: return &f.max_speed;
      case kItemLimitKeep: return &f.limit_keep;
      case kItemSplit: return &f.split;
      case kItemChildren: return &f.children;
    }
    return nullptr;
  }
  bool ItemEnabled(int id) override { return id != kItemChildren || f.split; }
};

DaemonDescriptor<KillSpeedDaemon> speed_descriptor(23, "~ Speed", "Destruction by speed", 1, speed_block,
                                                   {{kItemMinSpeed, "Min speed", PIT_FLOAT},
                                                    {kItemMaxSpeed, "Max speed", PIT_FLOAT},
                                                    {kItemLimitKeep, "Limit & Keep", PIT_BOOL},
                                                    {kItemSplit, "Split", PIT_BOOL},
                                                    {kItemChildren, "Num of child", PIT_INT}});

// ---- ~ Isolated ----

constexpr int kItemIsolatedTime = 1;

struct IsolatedFields {
  float isolated_time = 1.0f;
};

ParamBlock isolated_block;

class KillIsolatedDaemon : public KillerBase<IsolatedFields> {
 public:
  KillIsolatedDaemon() : KillerBase(KillIsolatedDescriptor(), isolated_block) {}

  void PreAffect(Fluido* fluid) override {
    RemoveParticlesWhere(fluid, [&](const Particula& p) { return p.isolation >= f.isolated_time; });
  }

 protected:
  void CopyFields(const ForceDaemon&) override {}
  void Stream(FieldStream&) override {}
  // The isolated time follows the record.
  bool HasTail() const override { return true; }
  void Tail(FieldStream& s) override { s.F32(f.isolated_time); }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override { return id == kItemIsolatedTime ? &f.isolated_time : nullptr; }
};

DaemonDescriptor<KillIsolatedDaemon> isolated_descriptor(24, "~ Isolated", "Destruction by isolated time", 1,
                                                         isolated_block,
                                                         {{kItemIsolatedTime, "Isolated time", PIT_FLOAT}});

// ---- ~ Collision ----

constexpr int kItemSelect = 1;
constexpr int kItemAllObjects = 2;
constexpr size_t kNameWidth = 256;

struct CollisionFields {
  bool all_objects = false;
};

ParamBlock collision_block;

class KillCollisionDaemon : public KillerBase<CollisionFields> {
 public:
  KillCollisionDaemon() : KillerBase(KillCollisionDescriptor(), collision_block) {}

  void PreAffect(Fluido* fluid) override {
    RemoveParticlesWhere(fluid, [&](const Particula& p) {
      if (!p.contact) return false;
      if (f.all_objects) return true;
      for (Nodo* n : selection_)
        if (n && n == static_cast<Nodo*>(p.contact)) return true;
      return false;
    });
  }

  void PostLoad() override {
    if (workspace_version < 3) return;
    for (size_t i = 0; i < selection_.size() && i < pending_names_.size(); ++i) {
      Nodo* node = GetNode(pending_names_[i].c_str());
      selection_[i] = node && node->type == NT_OBJECT ? node : nullptr;
    }
    pending_names_.clear();
  }

  // A deleted object leaves the selection: no later step, save or new
  // object at the same address meets the freed node.
  void Notify(unsigned message, void* argument) override {
    KillerBase::Notify(message, argument);
    if (message == NM_DELETED && argument) std::erase(selection_, static_cast<Nodo*>(argument));
  }

  void SetParameterBlock() override {
    KillerBase::SetParameterBlock();
    block_.SetItem(kItemSelect, selection_.empty() ? nullptr : const_cast<char*>("Multiple..."), !f.all_objects);
  }

  void StoreItem(int id, const void* value) override {
    if (id == kItemSelect) {
      EditSelection();
      return;
    }
    KillerBase::StoreItem(id, value);
    if (id == kItemAllObjects) selection_.clear();
  }

 protected:
  void CopyFields(const ForceDaemon&) override {}
  void Stream(FieldStream& s) override {
    if (s.Saving()) {
      PutI32(static_cast<int32_t>(selection_.size()));
      PutU8(f.all_objects ? 1 : 0);
      for (Nodo* n : selection_) PutText(n ? n->name : "", kNameWidth);
      return;
    }
    if (workspace_version < 3 || !s.ok()) return;
    int32_t count = 0;
    uint8_t all = 0;
    if (!GetI32(count) || !GetU8(all) || count < 0) return;
    f.all_objects = all != 0;
    // Entries are made as their names are read, so a damaged count asking
    // for more than the file holds costs no more than the names it has.
    selection_.clear();
    pending_names_.clear();
    char name[kNameWidth];
    for (int32_t i = 0; i < count && GetText(name, kNameWidth); ++i) pending_names_.emplace_back(name);
    selection_.assign(pending_names_.size(), nullptr);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override { return id == kItemAllObjects ? &f.all_objects : nullptr; }
  bool ItemEnabled(int id) override { return id != kItemSelect || !f.all_objects; }

 private:
  // The user edits the set of objects in the host's dialog; "None" empties
  // it and a cancelled dialog keeps it.
  void EditSelection() { OpenSelectNodoMultiple(nullptr, selection_, NT_OBJECT); }

  std::vector<Nodo*> selection_;
  std::vector<std::string> pending_names_;
};

DaemonDescriptor<KillCollisionDaemon> collision_descriptor(25, "~ Collision", "Destruction by collision", 1,
                                                           collision_block,
                                                           {{kItemAllObjects, "All objects", PIT_BOOL},
                                                            {kItemSelect, "Select objects", PIT_PICKER}});

}  // namespace

Descriptor& KillAgeDescriptor() { return age_descriptor; }
Descriptor& KillSpeedDescriptor() { return speed_descriptor; }
Descriptor& KillIsolatedDescriptor() { return isolated_descriptor; }
Descriptor& KillCollisionDescriptor() { return collision_descriptor; }

}  // namespace cv::daemons
