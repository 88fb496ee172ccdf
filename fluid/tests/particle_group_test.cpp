// Particle groups: the dialog's operations, freezing, the resolve after
// particles went away, and the group block of the scene file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "fluid/fluid_stream.h"
#include "fluid/particle_group.h"
#include "fluid/sim_thread.h"
#include "file_test_util.h"
#include "fluid_test_util.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

namespace {

// Drives the particle-group dialog callback, the resolve and the scene-file block against two
// emitters of four particles each. A test builds a pending group from particle ids, has the
// callback add it to the global list, then changes particles, emitters or files and checks names,
// flags and surviving ids. Groups hold pointers into the fluids' lists, so after particles go away
// a resolve has to match them again by id. The group list, the pending and current group, the run
// flag and the hooks are globals shared between tests, so each test has to leave them usable for
// the next.
class Emitter : public Creador {};

class Groups : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = Make("Left");
        b_ = Make("Right");
        for (int k = 0; k < 4; ++k) {
            // Ids count from 1, so the particle at coordinate k has id k + 1. The left emitter
            // spreads its four along x and the right one along y; both use the same ids, and only
            // the emitter tells them apart.
            a_->fluid->CreaParticula(Vector(float(k), 0, 0), Vector());
            b_->fluid->CreaParticula(Vector(0, float(k), 0), Vector());
        }
    }
    void TearDown() override {
        // Groups go first, while the particles they point at still exist.
        FreeParticleGroups();
        DeleteNodos(NT_ALL);
    }

    static Emitter* Make(const char* name) {
        auto* e = new Emitter();
        e->AttachToList();
        std::snprintf(e->name, sizeof e->name, "%s", name);
        return e;
    }

    // The pending group of a viewport selection, with the particles of the given ids.
    void Pick(std::initializer_list<std::pair<Emitter*, int32_t>> picks) {
        // Only sets the pending group: nothing is listed until PS_ADD_GROUP takes it. The ids must
        // exist in the fluid, as the lookup gives null for an unknown one. An empty list of picks
        // makes a group without members.
        pending_group = new ParticleGroup;
        for (auto [e, id] : picks) pending_group->AddMember(e->fluid->FindParticle_Brute(id));
    }

    // Drops the callback's result; the test of refused commands calls the callback itself to see
    // it. What value points at depends on the item: a bool for PS_FOLLOW, a ParticleGroup* for
    // PS_SELECTION.
    static void Command(int item, void* value = nullptr) { ParticleSelectionCallback(item, value, nullptr); }

    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (ParticleGroup* g = particle_groups; g; g = g->next) out.emplace_back(g->name);
        return out;
    }

    // Goes through LiveMembers, so it gives the ids of members that still exist even when the
    // group has not been resolved since a removal.
    static std::vector<int32_t> Ids(const ParticleGroup& g) {
        std::vector<int32_t> out;
        for (Particula* p : cv::LiveMembers(g)) out.push_back(p->id);
        return out;
    }

    // Must stay declared before path_, whose initializer uses it.
    fluid_test::ScratchDir dir_{"groups"};
    std::string path_ = dir_.Path("groups.bin");
    Emitter* a_ = nullptr;
    Emitter* b_ = nullptr;
};

TEST_F(Groups, AddedGroupsAreNamedByTheNumberAlreadyListed) {
    for (int k = 0; k < 3; ++k) {
        Pick({{a_, k + 1}});
        Command(PS_ADD_GROUP);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"set0", "set1", "set2"}));
    EXPECT_EQ(pending_group, nullptr);
    ParticleGroup* second = particle_groups->next;
    Command(PS_SELECTION, &second);
    ASSERT_EQ(current_group, second);
    Command(PS_DEL_GROUP);
    EXPECT_EQ(Names(), (std::vector<std::string>{"set0", "set2"}));
    EXPECT_STREQ(current_group->name, "set2") << "the one after the deleted group";
    EXPECT_EQ(a_->fluid->FindParticle_Brute(2)->flags & PF_GROUPED, 0) << "its members are unmarked";
    // With set1 deleted two groups are left, so the new one is named set2 although a set2 is
    // listed already. Names are therefore not unique and cannot identify a group.
    Pick({{a_, 4}});
    Command(PS_ADD_GROUP);
    EXPECT_EQ(Names(), (std::vector<std::string>{"set0", "set2", "set2"}));
    Command(PS_ADD_GROUP);
    EXPECT_EQ(cv::CountParticleGroups(), 3) << "no pending group, nothing added";
}

TEST_F(Groups, FollowFreezesAndReleasesTheMembers) {
    Pick({{a_, 1}, {b_, 2}});
    Command(PS_ADD_GROUP);
    Particula* p = a_->fluid->FindParticle_Brute(1);
    Particula* q = b_->fluid->FindParticle_Brute(2);
    EXPECT_EQ(p->flags, PF_GROUPED) << "the current group's members are marked";
    bool on = true;
    Command(PS_FOLLOW, &on);
    EXPECT_EQ(p->flags, PF_GROUPED | PF_FROZEN);
    EXPECT_EQ(q->flags, PF_GROUPED | PF_FROZEN);
    // Set by hand, with no step run, so that the release has more than the frozen mark to clear.
    p->flags |= PF_COLLIDED | PF_OUTSIDE_MESH;
    bool off = false;
    Command(PS_FOLLOW, &off);
    EXPECT_EQ(p->flags, PF_GROUPED) << "frozen, collided and outside marks cleared";
    EXPECT_FALSE(current_group->follow);
}

// The members live in the fluids' lists, which a running simulation changes:
// while a run is active the dialog changes nothing.
TEST_F(Groups, NothingChangesWhileARunIsActive) {
    Pick({{a_, 1}, {a_, 2}});
    Command(PS_ADD_GROUP);
    Pick({{b_, 3}});
    sim_active = true;
    bool on = true;
    // The checks below cover each item: the names show that nothing was added or deleted, follow
    // that nothing was frozen, the count of 4 that no particle was removed, and the pending group
    // that the refused add did not use it up.
    for (int item : {PS_ADD_GROUP, PS_FOLLOW, PS_REMOVE_PARTICLES, PS_DEL_GROUP})
        EXPECT_FALSE(ParticleSelectionCallback(item, &on, nullptr)) << item;
    // Cleared before anything else, since the flag is global and would make later tests' commands
    // refused too.
    sim_active = false;
    EXPECT_EQ(Names(), (std::vector<std::string>{"set0"}));
    EXPECT_FALSE(current_group->follow);
    EXPECT_EQ(a_->fluid->count, 4);
    EXPECT_NE(pending_group, nullptr);
}

TEST_F(Groups, RemoveParticlesTakesMembersFromTheirFluids) {
    Pick({{a_, 1}, {a_, 3}, {b_, 4}});
    Command(PS_ADD_GROUP);
    // Members are spread over two fluids: ids 1 and 3 leave the first with 2 of 4, id 4 leaves the
    // second with 3. The group goes with its particles, and as it was the only one no current
    // group remains.
    Command(PS_REMOVE_PARTICLES);
    EXPECT_EQ(a_->fluid->count, 2);
    EXPECT_EQ(a_->fluid->FindParticle_Brute(3), nullptr);
    EXPECT_EQ(b_->fluid->count, 3);
    EXPECT_EQ(particle_groups, nullptr);
    EXPECT_EQ(current_group, nullptr);
}

TEST_F(Groups, MembersRemovedMeanwhileAreNeverTouched) {
    Pick({{a_, 1}, {a_, 2}});
    Command(PS_ADD_GROUP);
    Pick({{b_, 3}});
    Command(PS_ADD_GROUP);
    ParticleGroup* first = particle_groups;
    // A daemon kills particles between two uses of the groups.
    a_->fluid->RemoveParticula(a_->fluid->FindParticle_Brute(2));
    // This was the second group's only member, so that group has nothing left to resolve to, while
    // the first keeps id 1.
    b_->fluid->RemoveParticula(b_->fluid->FindParticle_Brute(3));
    EXPECT_EQ(Ids(*first), std::vector<int32_t>{1});
    bool on = true;
    Command(PS_SELECTION, &first);
    Command(PS_FOLLOW, &on);  // walks the members: must skip the freed one
    ResolveParticleGroups();
    ASSERT_EQ(cv::CountParticleGroups(), 1) << "the emptied group is gone";
    EXPECT_EQ(particle_groups->count, 1);
    // The count, ids and members shrink together, so index 0 means the same particle in each.
    EXPECT_EQ(particle_groups->ids, std::vector<int32_t>{1});
    EXPECT_EQ(particle_groups->members[0], a_->fluid->FindParticle_Brute(1));
}

TEST_F(Groups, MembersOfADeletedEmitterResolveToNothing) {
    Pick({{a_, 1}, {b_, 1}});
    Command(PS_ADD_GROUP);
    DeleteNodo(b_, false);
    // The node is gone; teardown deletes through the node list and does not need this pointer.
    b_ = nullptr;
    Command(PS_DEL_GROUP);  // unmarks the members that still exist
    EXPECT_EQ(a_->fluid->FindParticle_Brute(1)->flags, 0);
    // A group made after the deletion resolves as usual.
    Pick({{a_, 2}});
    Command(PS_ADD_GROUP);
    ResolveParticleGroups();
    EXPECT_EQ(particle_groups->ids, std::vector<int32_t>{2});
}

TEST_F(Groups, ResetKeepsTheIdsThatExistAgain) {
    Pick({{a_, 2}, {a_, 4}});
    Command(PS_ADD_GROUP);
    // Has to come before the removal, which frees the particles the group points at; from then on
    // only the ids can find their successors.
    StoreParticleGroupIds();
    a_->fluid->RemoveALLParticles();
    // Numbering starts again at 1, so of the group's ids 2 and 4 only 2 exists again and 4 is
    // dropped at the resolve. The new particle is another object, and the resolve has to mark it
    // afresh.
    for (int k = 0; k < 3; ++k) a_->fluid->CreaParticula(Vector(), Vector());  // ids 1 to 3
    ResolveParticleGroups();
    ASSERT_EQ(cv::CountParticleGroups(), 1);
    EXPECT_EQ(particle_groups->ids, std::vector<int32_t>{2});
    EXPECT_EQ(a_->fluid->FindParticle_Brute(2)->flags & PF_GROUPED, PF_GROUPED);
}

TEST_F(Groups, SceneBlockNamesEmittersByNodeIdAndResolvesByParticleId) {
    Pick({{a_, 1}, {a_, 3}, {b_, 2}});
    Command(PS_ADD_GROUP);
    bool on = true;
    Command(PS_FOLLOW, &on);
    // A second group with no members, to show that it is written and read like the others and
    // dropped only by the resolve.
    Pick({});
    Command(PS_ADD_GROUP);

    ASSERT_NE(Open(path_.c_str(), "wb"), nullptr);
    SaveParticleGroups();
    ASSERT_EQ(Close(), 0);
    const std::vector<uint8_t> file = fluid_test::ReadFileBytes(path_);
    cv::ByteWriter w;
    // The block's layout: the number of groups, then for each its member count, its name in a
    // field of 64, the follow byte, and one pair of particle id and emitter node id per member. An
    // emitter of -1 repeats the one before it, so members 1 and 3 of the left emitter are written
    // as (1, its id), (3, -1).
    w.PutI32(2);
    w.PutI32(3);
    w.PutText("set0", 64);
    w.PutU8(1);
    for (auto [id, emitter] : {std::pair{1, int32_t(a_->id)}, {3, -1}, {2, int32_t(b_->id)}}) {
        w.PutI32(id);
        w.PutI32(emitter);
    }
    w.PutI32(0);
    w.PutText("set1", 64);
    w.PutU8(0);
    // Keeps begin() + 8 within the file; the first 8 bytes come before the block and are not
    // compared.
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.end()), w.bytes());

    FreeParticleGroups();
    // Wipes the old marks, so that those checked at the end can only come from the loaded group.
    for (Particula* p = a_->fluid->First(); p; p = p->next) p->flags = 0;
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    ASSERT_TRUE(LoadParticleGroups());
    Close();
    EXPECT_EQ(cv::CountParticleGroups(), 2);
    ResolveParticleGroups();
    ASSERT_EQ(cv::CountParticleGroups(), 1) << "the empty group goes at the resolve";
    const ParticleGroup& g = *particle_groups;
    EXPECT_STREQ(g.name, "set0");
    EXPECT_TRUE(g.follow);
    ASSERT_EQ(g.count, 3);
    // Stored with -1, so this also checks that the reader carries the previous emitter forward.
    EXPECT_EQ(g.members[1], a_->fluid->FindParticle_Brute(3));
    EXPECT_EQ(g.members[2], b_->fluid->FindParticle_Brute(2));
    EXPECT_EQ(g.members[1]->flags, PF_GROUPED | PF_FROZEN);
}

TEST_F(Groups, BlockWithUnknownEmittersAndARefusedFile) {
    cv::ByteWriter w;
    w.PutI32(1);
    w.PutI32(2);
    w.PutText("setX", 64);
    w.PutU8(0);
    w.PutI32(1);
    w.PutI32(-1);  // "the previous emitter" before any
    w.PutI32(2);
    // Neither member can be found, yet the load succeeds: unknown emitters are not damage. The
    // group is left empty and the resolve removes it.
    w.PutI32(99999);  // no such node
    ASSERT_NE(Open(path_.c_str(), "wb"), nullptr);
    cv::PutBytes(w.bytes().data(), w.size());
    Close();
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    ASSERT_TRUE(LoadParticleGroups());
    Close();
    ResolveParticleGroups();
    EXPECT_EQ(particle_groups, nullptr);

    // A scene file refused after its group block takes its groups back.
    Pick({{a_, 1}});
    Command(PS_ADD_GROUP);
    cv::InstallFluidStreamHooks();
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    // Reads the same file again, now through the hook, which adds setX behind the set0 already
    // listed. The discard must then remove only what this load added.
    ASSERT_TRUE(cv::Workspace().load_particle_groups());
    Close();
    EXPECT_EQ(cv::CountParticleGroups(), 2);
    cv::Workspace().discard_particle_groups();
    EXPECT_EQ(Names(), std::vector<std::string>{"set0"});
    // The hooks are global; empty ones are put back so that later tests do not run with these
    // installed.
    cv::Workspace() = cv::WorkspaceHooks();
    cv::EmitterPanelHooks() = cv::EmitterHooks();

    // A count cut short is damage.
    ASSERT_NE(Open(path_.c_str(), "wb"), nullptr);
    cv::PutI32(1);
    // One group announcing 5 members, and then the file ends before its name.
    cv::PutI32(5);
    Close();
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    EXPECT_FALSE(LoadParticleGroups());
    Close();
}

}  // namespace
