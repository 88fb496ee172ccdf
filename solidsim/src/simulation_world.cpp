#include "solidsim/simulation_world.h"

#include <algorithm>
#include <cstring>

#include "body_lists.h"
#include "contact_patches.h"
#include "contact_solver.h"
#include "solidsim/contact_system.h"

namespace {

// int(int(ln 2000 * 10 / 3) * 3000): room for the recursive split of a full
// movable list.
constexpr unsigned kPoolSlots = 75000;

template <class Pred>
rigid_body* FindIn(const List<rigid_body*>& list, Pred pred) {
  for (ListItr<rigid_body*> it = list.first(); !it.isPastEnd(); it.advance()) {
    if (pred(it.retrieve())) return it.retrieve();
  }
  return nullptr;
}

bool Holds(const List<rigid_body*>& list, rigid_body* body) { return !list.find(body).isPastEnd(); }

}  // namespace

simulation_world::simulation_world()
    : solver_(std::make_unique<cv::ContactSolver>(cv::kMaxContactBodies)),
      pair_solver_(std::make_unique<cv::ContactSolver>(1)),
      warm_start_(std::make_unique<cv::ContactCache>()),
      patches_(std::make_unique<cv::ContactPatches>()) {
  pool.Init(kPoolSlots);
  sunk_.reserve(cv::kMaxContactBodies);
  pushes_.reserve(2 * cv::kMaxContactBodies);
  waiting_.reserve(cv::kMaxBodiesPerList);
  riders_.reserve(cv::kMaxBodiesPerList);
  cv::PrepareContactSystems();
}

simulation_world::~simulation_world() { DeleteAllBodies(); }

bool simulation_world::InsertBody(rigid_body* body) {
  if (!body) return false;
  // A body in both lists would be integrated as movable and deleted twice.
  if (Holds(movable, body) || Holds(immovable, body)) return true;

  if (body->IsInmovable() || movable_count >= cv::kMaxBodiesPerList) {
    if (immovable_count >= cv::kMaxBodiesPerList) return false;
    body->status[1].velocity = DVector();
    body->status[1].angular_velocity = DVector();
    immovable.push_front(body);
    ++immovable_count;
  } else {
    movable.push_front(body);
    ++movable_count;
  }
  ++total_count;
  // What it rested on in another world, or before it was taken out, says
  // nothing of this one.
  body->rest_partner_count = 0;
  SettleCollisionScale(body);
  return true;
}

void simulation_world::SettleCollisionScale(rigid_body* body) {
  const double wanted = body->ComputeCollisionScale();
  wanted_scales_.emplace_back(body, wanted);
  if (wanted > collision_scale) {
    collision_scale = wanted;
    auto apply = [wanted](rigid_body* b) { b->SetCollisionScale(wanted); };
    cv::ForEachBody(movable, apply);
    cv::ForEachBody(immovable, apply);
  } else {
    body->SetCollisionScale(collision_scale);
  }
}

bool simulation_world::RemoveBody(rigid_body* body) {
  if (!body) return false;
  if (Holds(movable, body)) {
    movable.remove(body);
    --movable_count;
  } else if (Holds(immovable, body)) {
    immovable.remove(body);
    --immovable_count;
  } else {
    return false;
  }
  --total_count;
  // Out of the world it rests on nothing of it (it may outlive what it
  // rested on); a body put back starts from what it meets then.
  body->rest_partner_count = 0;
  warm_start_->Forget(body);
  patches_->Forget(body);
  // The scale is the largest the bodies in the world ask for: a body gone
  // (or made again in another shape) leaves none of its own behind, so a
  // world is what its bodies make it, however it came to hold them.
  std::erase_if(wanted_scales_, [body](const auto& w) { return w.first == body; });
  LowerCollisionScale();
  // A sleeper that rested on the body has lost that support.
  cv::ForEachBody(movable, [body](rigid_body* b) {
    if (!b->IsActive() && b->RestedOn(body)) b->WakeUnsupported();
  });
  return true;
}

void simulation_world::LowerCollisionScale() {
  double scale = 1.0;
  for (const auto& w : wanted_scales_) scale = std::max(scale, w.second);
  if (scale == collision_scale) return;
  collision_scale = scale;
  auto apply = [scale](rigid_body* b) { b->SetCollisionScale(scale); };
  cv::ForEachBody(movable, apply);
  cv::ForEachBody(immovable, apply);
}

void simulation_world::SetMovility(rigid_body* body, bool inmovable) {
  if (!body) return;
  body->SetInmovable(inmovable);
  RemoveBody(body);
  InsertBody(body);
}

rigid_body* simulation_world::GetBody(const char* name) {
  if (!name) return nullptr;
  auto same_name = [name](rigid_body* b) { return std::strcmp(b->GetName(), name) == 0; };
  if (rigid_body* b = FindIn(movable, same_name)) return b;
  return FindIn(immovable, same_name);
}

rigid_body* simulation_world::GetBody(unsigned index) {
  auto same_index = [index](rigid_body* b) { return b->GetIndex() == index; };
  if (rigid_body* b = FindIn(movable, same_index)) return b;
  return FindIn(immovable, same_index);
}

void simulation_world::RemoveFreeBodies() {
  warm_start_->Clear();
  patches_->Clear();
  // Only the immovable bodies stay (the free ones may be deleted already).
  std::erase_if(wanted_scales_,
                [this](const auto& w) { return !Holds(immovable, const_cast<rigid_body*>(w.first)); });
  movable.makeEmpty();
  total_count -= movable_count;
  movable_count = 0;
  LowerCollisionScale();
}

void simulation_world::DeleteBodiesOf(List<rigid_body*>& list) {
  cv::ForEachBody(list, [](rigid_body* b) { dlDestroy(b); });
}

void simulation_world::DeleteFreeBodies() {
  DeleteBodiesOf(movable);
  RemoveFreeBodies();
}

void simulation_world::RemoveAllBodies() {
  RemoveFreeBodies();
  immovable.makeEmpty();
  immovable_count = 0;
  total_count = 0;
  wanted_scales_.clear();
  collision_scale = 1.0;
}

void simulation_world::DeleteAllBodies() {
  DeleteFreeBodies();
  DeleteBodiesOf(immovable);
  RemoveAllBodies();
}

int simulation_world::GetNumberActiveBodies() {
  int active = 0;
  cv::ForEachBody(movable, [&active](rigid_body* b) { active += b->IsActive() ? 1 : 0; });
  return active;
}

double simulation_world::CalculateMomentun() {
  momentum_lineal = DVector();
  momentum_angular = DVector();
  linear_energy = 0.0;
  angular_energy = 0.0;
  cv::ForEachBody(movable, [this](rigid_body* b) {
    const statusInfo& s = *b->GetStatus(1);
    const double m = 1.0 / b->inverse_mass;
    momentum_lineal += s.velocity * m;
    linear_energy += DotProduct(s.velocity, s.velocity) * m;
    momentum_angular += s.angular_momentum + CrossProduct(s.position, s.velocity) * m;
    angular_energy += DotProduct(s.angular_momentum, s.angular_velocity);
  });
  energy = linear_energy + angular_energy;
  return energy;
}

void simulation_world::ResetCollisions(double step_length) {
  auto reset = [step_length](rigid_body* b) {
    b->ResetCollisions();
    b->GetColiStatus()->time = step_length;
  };
  cv::ForEachBody(movable, reset);
  cv::ForEachBody(immovable, reset);
  contact_count = 0;
  sunk_.clear();
  next = cv::kLargestFloat;
  patches_->NextSubStep();
}

void simulation_world::ForgetRun() {
  ResetCollisions(0.0);
  warm_start_->Clear();
  patches_->Clear();
  pushes_.clear();
  waiting_.clear();
  step = 0.0;
}

std::vector<simulation_world::KeptImpulse> simulation_world::KeptImpulses() const {
  std::vector<KeptImpulse> kept;
  kept.reserve(KeptImpulseCount());
  for (size_t k = 0; k < KeptImpulseCount(); ++k) kept.push_back(KeptImpulseAt(k));
  return kept;
}

size_t simulation_world::KeptImpulseCount() const { return warm_start_->Entries().size(); }

simulation_world::KeptImpulse simulation_world::KeptImpulseAt(size_t k) const {
  const cv::CachedContact& c = warm_start_->Entries()[k];
  return {c.a, c.b, c.local, c.normal, c.friction};
}

void simulation_world::KeepImpulses(const std::vector<KeptImpulse>& more) {
  auto in_world = [this](rigid_body* body) { return body && (Holds(movable, body) || Holds(immovable, body)); };
  std::vector<cv::CachedContact> entries;
  entries.reserve(more.size());
  for (const KeptImpulse& k : more) {
    if (k.a == k.b || !in_world(k.a) || !in_world(k.b)) continue;
    cv::CachedContact c;
    c.a = k.a;
    c.b = k.b;
    c.local = k.local;
    c.normal = k.normal;
    c.friction = k.friction;
    entries.push_back(c);
  }
  warm_start_->Append(entries.data(), entries.data() + entries.size());
}

bool simulation_world::RecordContactBody(rigid_body* body) {
  if (contact_count >= cv::kMaxContactBodies) return false;
  // The pair's entry is the next one the body's record takes.
  contact_entry_[contact_count] = body->GetColiStatus()->count;
  contact_bodies[contact_count++] = body;
  return true;
}
