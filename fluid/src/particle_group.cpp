// Particle groups: the list, the operations of the "Particle selection"
// dialog, the resolve after a reset or a scene load, and the group block of
// the scene file.

#include "fluid/particle_group.h"
#include "fluid/fluid_stream.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "chunkfile/le_io.h"
#include "fluid/fluido.h"
#include "fluid/sim_thread.h"
#include "host/host.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

// Head of a singly linked list that owns its groups; DeleteParticleGroup is what unlinks and frees
// them.
ParticleGroup* particle_groups = nullptr;
// Borrowed pointer into the list, or null when nothing is selected.
ParticleGroup* current_group = nullptr;
// A group not yet in the list, owned through this pointer until PS_ADD_GROUP appends it or
// FreeParticleGroups deletes it.
ParticleGroup* pending_group = nullptr;

namespace {

constexpr uint16_t kGroupMarks = PF_REMOVE | PF_OUTSIDE_MESH | PF_COLLIDED | PF_FROZEN | PF_GROUPED;
// The group marks without PF_GROUPED: turning follow off clears these and leaves the particles
// marked as members.
constexpr uint16_t kMotionMarks = PF_REMOVE | PF_OUTSIDE_MESH | PF_COLLIDED | PF_FROZEN;
// Stands in the scene file for "same emitter as the member before".
constexpr int32_t kSameEmitter = -1;

// Groups the last scene file read added, so that a refused file takes them back.
std::vector<ParticleGroup*> g_loaded;

// The fluids that an emitter of the node list owns right now.
std::unordered_set<const Fluido*> ListedFluids() {
    // Built afresh on each call because a fluid can disappear while groups still hold its address.
    // LiveMembers checks stored pointers against this set before it follows them.
    std::unordered_set<const Fluido*> out;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
        if (const Creador* e = dynamic_cast<Creador*>(it.current); e && e->fluid) out.insert(e->fluid);
    return out;
}

void ClearMarks(const ParticleGroup& g, uint16_t marks) {
    for (Particula* p : cv::LiveMembers(g)) p->flags = static_cast<uint16_t>(p->flags & ~marks);
}

void SetFollowMarks(const ParticleGroup& g) {
    // PF_GROUPED is left alone in both branches, since membership does not depend on follow.
    for (Particula* p : cv::LiveMembers(g)) {
        if (g.follow) p->flags |= PF_FROZEN;
        else p->flags = static_cast<uint16_t>(p->flags & ~kMotionMarks);
    }
}

bool InList(const ParticleGroup* g) {
    for (ParticleGroup* at = particle_groups; at; at = at->next)
        if (at == g) return true;
    return false;
}

void Append(ParticleGroup* g) {
    // Walking the address of each link makes an empty list no special case. New groups go to the
    // end, so list order is the order of adding or loading.
    ParticleGroup** at = &particle_groups;
    while (*at) at = &(*at)->next;
    g->next = nullptr;
    *at = g;
}

void Repaint() {
    if (cv::ParticleGroupUi().repaint) cv::ParticleGroupUi().repaint();
}

// Members, ids and fluids become those of the members that still exist.
void KeepLiveMembers(ParticleGroup& g) {
    // Must come before the clearing below, because LiveMembers works from ids and fluids.
    // Afterwards the three vectors run in parallel and count equals their length.
    g.members = cv::LiveMembers(g);
    g.ids.clear();
    g.fluids.clear();
    for (Particula* p : g.members) {
        g.ids.push_back(p->id);
        g.fluids.push_back(p->fluid);
    }
    g.count = static_cast<int32_t>(g.members.size());
}

// Unmarks the current group's members and deletes it (buttons 302 and 5260).
void DropCurrentGroup() {
    if (!current_group) return;
    // The marks go first, while the group can still say who its members are. DeleteParticleGroup
    // then moves current_group to a neighbour.
    ClearMarks(*current_group, kGroupMarks);
    DeleteParticleGroup(current_group);
    UpdateGroupList();
    Repaint();
}

}  // namespace

namespace cv {

// One shared set of hooks, created on first use. Slots may be empty, so the functions here test
// each one before calling it.
ParticleGroupUiHooks& ParticleGroupUi() {
    static ParticleGroupUiHooks hooks;
    return hooks;
}

int CountParticleGroups() {
    int n = 0;
    for (ParticleGroup* g = particle_groups; g; g = g->next) ++n;
    return n;
}

// Finds members by fluid and id and never reads the stored particle pointers, which may be stale.
// The order of ids is kept and those not found are left out: ids 3, 7, 9 with 7 gone give two
// particles. An id stored twice is returned twice.
std::vector<Particula*> LiveMembers(const ParticleGroup& group) {
    const std::unordered_set<const Fluido*> listed = ListedFluids();
    std::unordered_map<const Fluido*, std::unordered_map<int32_t, Particula*>> by_id;
    std::vector<Particula*> out;
    const std::size_t n = std::min(group.ids.size(), group.fluids.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Fluido* f = group.fluids[i];
        // The stored address is only compared here; the fluid is not read until it is known to
        // belong to a listed emitter.
        if (!f || !listed.count(f)) continue;
        auto table = by_id.find(f);
        if (table == by_id.end()) {
            // The id table is filled once per fluid and reused for later members, so a large group
            // does not walk the particle list again for each one. Should two particles share an
            // id, emplace keeps the first.
            table = by_id.emplace(f, std::unordered_map<int32_t, Particula*>{}).first;
            for (Particula* p = f->First(); p; p = p->next) table->second.emplace(p->id, p);
        }
        auto found = table->second.find(group.ids[i]);
        if (found != table->second.end()) out.push_back(found->second);
    }
    return out;
}

}  // namespace cv

// Registers follow as an animatable switch under its address, so a group has to stay where it was
// allocated. The item id ties the record to the PS_FOLLOW control.
ParticleGroup::ParticleGroup() {
    if (ANIFloat* record = CreateANI(nullptr, &follow, ANI_BOOL, "Freeze/Follow", 0.0f, 1.0f))
        record->item_id = PS_FOLLOW;
}

// Removes every record registered for this follow; one left behind would point into freed memory.
ParticleGroup::~ParticleGroup() {
    // Found again rather than remembered: a new scene may have cleared the list.
    while (ANIFloat* record = FindANI(&follow)) RemANI(record);
}

// Stores the id and fluid beside the pointer, since those two are what later lookups use. A null
// particle or one without a fluid is ignored, repeats are not filtered, and no flags are set until
// MarkParticles runs.
void ParticleGroup::AddMember(Particula* p) {
    if (!p || !p->fluid) return;
    members.push_back(p);
    ids.push_back(p->id);
    fluids.push_back(p->fluid);
    count = static_cast<int32_t>(ids.size());
}

void ParticleGroup::MarkParticles() {
    for (Particula* p : cv::LiveMembers(*this)) {
        p->flags |= PF_GROUPED;
        if (follow) p->flags |= PF_FROZEN;
        else p->flags = static_cast<uint16_t>(p->flags & ~kMotionMarks);
    }
}

// Drops vanished members but keeps groups that end up empty, unlike ResolveParticleGroups, which
// deletes them.
void StoreParticleGroupIds() {
    for (ParticleGroup* g = particle_groups; g; g = g->next) KeepLiveMembers(*g);
}

void ResolveParticleGroups() {
    for (ParticleGroup* g = particle_groups; g;) {
        // Read before the group can be deleted, as its next link goes with it.
        ParticleGroup* next = g->next;
        KeepLiveMembers(*g);
        if (g->count == 0) DeleteParticleGroup(g);
        else g->MarkParticles();
        g = next;
    }
    UpdateGroupList();
    UpdateGroupPanel();
}

// When the current group goes, the selection moves to the following group, or to the one before if
// it was last. In A, B, C, deleting C selects B and deleting B selects C. A group outside the list
// is not freed, and particle flags are not touched.
void DeleteParticleGroup(ParticleGroup* group) {
    if (!group) return;
    ParticleGroup* before = nullptr;
    ParticleGroup** at = &particle_groups;
    while (*at && *at != group) {
        before = *at;
        at = &(*at)->next;
    }
    if (!*at) return;  // not in the list
    *at = group->next;
    if (current_group == group) current_group = group->next ? group->next : before;
    delete group;
}

void FreeParticleGroups() {
    while (particle_groups) DeleteParticleGroup(particle_groups);
    current_group = nullptr;
    // Deleted directly because it is not in the list, where DeleteParticleGroup would look for it.
    delete pending_group;
    pending_group = nullptr;
    // These pointers now refer to freed groups, so the list is emptied before a later discard
    // could walk it.
    g_loaded.clear();
    UpdateGroupList();
    UpdateGroupPanel();
    if (cv::ParticleGroupUi().hide_dialog) cv::ParticleGroupUi().hide_dialog();
}

void UpdateGroupList() {
    if (cv::ParticleGroupUi().update_list) cv::ParticleGroupUi().update_list();
}

void UpdateGroupPanel() {
    // Every panel refresh marks the current group's members again. PS_SELECTION relies on this to
    // mark the newly chosen group after clearing the old one.
    if (current_group)
        for (Particula* p : cv::LiveMembers(*current_group)) p->flags |= PF_GROUPED;
    if (cv::ParticleGroupUi().update_panel) cv::ParticleGroupUi().update_panel();
}

// Returns false only when a running simulation blocks the request; an unknown item or a missing
// group still refreshes the panel and returns true.
bool ParticleSelectionCallback(int item_id, void* value, Nodo*) {
    // The members are found in the fluids' lists, which a running simulation
    // changes under us.
    if (sim_active) {
        CVMessage(cv::kGroupsBusyMessage);
        return false;
    }
    switch (item_id) {
    case PS_ADD_GROUP:
        if (pending_group) {
            // The number is the count before appending, so the first group is "set0" and one added
            // to two others is "set2".
            std::snprintf(pending_group->name, sizeof pending_group->name, "set%d", cv::CountParticleGroups());
            Append(pending_group);
            current_group = pending_group;
            pending_group = nullptr;
            UpdateGroupList();
            Repaint();
        }
        break;
    case PS_DEL_GROUP:
        DropCurrentGroup();
        break;
    case PS_REMOVE_PARTICLES:
        if (current_group) {
            // The loop runs over the vector LiveMembers returned, so changes to the fluid's own
            // list do not disturb it.
            for (Particula* p : cv::LiveMembers(*current_group)) p->fluid->RemoveParticula(p);
            DropCurrentGroup();
        }
        break;
    case PS_SELECTION: {
        ParticleGroup* chosen = value ? *static_cast<ParticleGroup**>(value) : nullptr;
        // Has to happen before current_group changes, while the old members can still be reached.
        if (current_group) ClearMarks(*current_group, kGroupMarks);
        // The dialog may pass a group that is already gone; InList only compares addresses, and an
        // unknown or null choice clears the selection.
        current_group = InList(chosen) ? chosen : nullptr;
        Repaint();
        break;
    }
    case PS_FOLLOW:
        if (current_group && value) {
            current_group->follow = *static_cast<bool*>(value);
            SetFollowMarks(*current_group);
        }
        break;
    default:
        break;
    }
    UpdateGroupPanel();
    return true;
}

void SaveParticleGroups() {
    // Brings count, ids and fluids into step first, so the counts written match the pairs that
    // follow and every fluid pointer read below is live.
    StoreParticleGroupIds();
    cv::PutI32(cv::CountParticleGroups());
    for (const ParticleGroup* g = particle_groups; g; g = g->next) {
        cv::PutI32(g->count);
        cv::PutText(g->name, sizeof g->name);
        cv::PutBool(g->follow);
        const Fluido* previous = nullptr;
        for (int32_t i = 0; i < g->count; ++i) {
            const Fluido* f = g->fluids[static_cast<std::size_t>(i)];
            cv::PutI32(g->ids[static_cast<std::size_t>(i)]);
            // Runs of one emitter are shortened: members from emitters 4, 4, 9 are written as 4,
            // -1, 9. The i > 0 test stops a first member from referring back to nothing.
            const bool same = i > 0 && f == previous;
            cv::PutI32(same || !f->emitter ? kSameEmitter : static_cast<int32_t>(f->emitter->id));
            previous = f;
        }
    }
}

// Reads in exactly the order SaveParticleGroups writes. A false return can leave groups already in
// the list; g_loaded records them so that the discard hook can remove them.
bool LoadParticleGroups() {
    g_loaded.clear();
    int32_t groups = 0;
    if (!cv::GetI32(groups) || groups < 0) return false;
    for (int32_t k = 0; k < groups; ++k) {
        int32_t members = 0;
        char name[64];
        bool follow = false;
        if (!cv::GetI32(members) || members < 0 || !cv::GetText(name, sizeof name) || !cv::GetBool(follow))
            return false;
        ParticleGroup* g = new ParticleGroup;
        std::snprintf(g->name, sizeof g->name, "%s", name);
        g->follow = follow;
        // The group joins the list and g_loaded before its members are read, so a file that breaks
        // off midway leaves nothing unreachable. The last group read ends up current.
        Append(g);
        g_loaded.push_back(g);
        current_group = g;
        Fluido* previous = nullptr;
        for (int32_t i = 0; i < members; ++i) {
            int32_t id = 0, emitter = 0;
            if (!cv::GetI32(id) || !cv::GetI32(emitter)) return false;
            // A first member that refers to "the previous emitter" has none:
            // it resolves to nothing.
            Fluido* f = previous;
            if (emitter != kSameEmitter) {
                // The emitter nodes must exist by now. An id that names no emitter gives a null
                // fluid, and following members marked "same" inherit that null.
                const Creador* e = dynamic_cast<Creador*>(GetNode(static_cast<unsigned>(emitter)));
                f = e ? e->fluid : nullptr;
            }
            // A placeholder that keeps the three vectors the same length; ResolveParticleGroups
            // later fills in real pointers or drops the member.
            g->members.push_back(nullptr);
            g->ids.push_back(id);
            g->fluids.push_back(f);
            previous = f;
        }
        g->count = members;
    }
    return true;
}

namespace cv {

void InstallParticleGroupHooks() {
    WorkspaceHooks& ws = Workspace();
    ws.save_particle_groups = [] { SaveParticleGroups(); };
    ws.load_particle_groups = [] { return LoadParticleGroups(); };
    ws.resolve_particle_groups = [] {
        GiveBackWaitingBlocks();
        ResolveParticleGroups();
    };
    // Undoes a refused load. A group may have been deleted since it was read, so each address is
    // looked up in the list before it is used.
    ws.discard_particle_groups = [] {
        for (ParticleGroup* g : g_loaded)
            if (InList(g)) DeleteParticleGroup(g);
        g_loaded.clear();
    };
}

}  // namespace cv
