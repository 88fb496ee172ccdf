#pragma once
// Particle groups: named sets of particles picked in a viewport. A group can
// freeze its particles, be removed with them, and survives resets and the
// scene file because its members are remembered by emitter and particle id.
//
// Members are never trusted as addresses: particles can be removed between
// two uses of a group, so every operation that touches members finds them
// again by (fluid, id) among the particles that still exist, and a fluid is
// only looked at while an emitter of the node list owns it.

#include <cstdint>
#include <vector>

struct Fluido;
struct Particula;
class Nodo;

struct ParticleGroup {
    ParticleGroup();
    ~ParticleGroup();
    ParticleGroup(const ParticleGroup&) = delete;
    ParticleGroup& operator=(const ParticleGroup&) = delete;

    // Every member gets flag 0x10; with `follow` also the frozen flag 8,
    // without it the low four flag bits are cleared.
    void MarkParticles();
    // Adds a particle (its id and fluid are remembered with it).
    void AddMember(Particula* p);

    ParticleGroup* next = nullptr;
    char name[64] = {};
    int32_t count = 0;
    // Addresses as of the last resolve; only ids and fluids are relied on.
    std::vector<Particula*> members;
    std::vector<int32_t> ids;
    std::vector<Fluido*> fluids;
    bool follow = false;  // "Freeze/Follow", animated parameter 260
};

// Head of the list, the current group (null when none) and the group the
// viewport's particle selection built and not yet added.
extern ParticleGroup* particle_groups;
extern ParticleGroup* current_group;
extern ParticleGroup* pending_group;

// Refreshes `ids` and `fluids` from the members that still exist.
void StoreParticleGroupIds();
// Finds every member again by (fluid, id); missing ones are dropped, a group
// left empty is deleted, the others are marked; then the list and the panel
// are refreshed.
void ResolveParticleGroups();
// Unlinks and frees a group; the current group becomes the one after it,
// else the one before it, else none.
void DeleteParticleGroup(ParticleGroup* group);
// Deletes every group (new scene).
void FreeParticleGroups();
// The group block of the scene file.
void SaveParticleGroups();
bool LoadParticleGroups();
// The panel's group list and the current group's items (through the hooks).
void UpdateGroupList();
void UpdateGroupPanel();

// Item ids of the "Particle selection" dialog.
enum ParticleSelectionItem {
    PS_ADD_GROUP = 301,
    PS_SELECTION = 5413,
    PS_FOLLOW = 260,
    PS_LINK_TO = 159,
    PS_DEL_GROUP = 302,
    PS_REMOVE_PARTICLES = 5260,
};

// The dialog's change callback (refused with kGroupsBusyMessage while a run
// is active): 301 adds the pending group, 302 deletes the
// current one, 5260 removes its particles and deletes it, 5413 makes another
// group current (value: a ParticleGroup* holding the chosen group; one that
// is not in the list leaves no group current), 260 sets follow (value: a bool).
bool ParticleSelectionCallback(int item_id, void* value, Nodo* node);

namespace cv {

constexpr const char* kGroupsBusyMessage = "\\WStop the simulation before changing particle groups";

// What the user interface shows of the groups; each may stay null.
// Who sets it: the desktop program update_list, update_panel, repaint, hide_dialog.
struct ParticleGroupUiHooks {
    void (*update_list)() = nullptr;   // rebuild the choice list of item 5413
    void (*update_panel)() = nullptr;  // show the current group in items 5413 and 260
    void (*repaint)() = nullptr;
    void (*hide_dialog)() = nullptr;
};
ParticleGroupUiHooks& ParticleGroupUi();

// Number of groups in the list.
int CountParticleGroups();
// The members of a group that still exist, in member order: found by id in
// the fluids that an emitter of the node list still owns. Walks those
// fluids' lists, so it runs where the fluids may be read (no run active, or
// on the simulation thread).
std::vector<Particula*> LiveMembers(const ParticleGroup& group);

// Wires the group block and the resolve into the scene file hooks.
void InstallParticleGroupHooks();

}  // namespace cv
