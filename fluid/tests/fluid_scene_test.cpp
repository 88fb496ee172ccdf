// Fluids through the whole scene file: the emitters' fluid records, their
// data channels and springs, and the particle groups, with the reader and
// writer wired as at start-up.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fluid/fluid_stream.h"
#include "fluid/muelle.h"
#include "fluid/particle_group.h"
#include "file_test_util.h"
#include "fluid_test_util.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"

namespace {

// The emitter classes of the tests' own plug-in library.
constexpr int32_t kEmitterClass = 4242;
constexpr int32_t kCachedEmitterClass = 4243;  // reloads its particles from its own cache

using Bytes = std::vector<uint8_t>;
using fluid_test::ReadFileBytes;

// Walks a scene file's chunks (id, payload length, payload).
template <class Visit>
void EachChunk(const std::vector<uint8_t>& file, Visit visit) {
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        uint32_t id = 0, length = 0;
        std::memcpy(&id, &file[at], 4);
        std::memcpy(&length, &file[at + 4], 4);
        if (at + 8 + length > file.size()) break;
        visit(id, at + 8, length);
        at += 8 + length;
    }
}

// The payloads by chunk id, in file order.
std::map<uint32_t, std::vector<std::vector<uint8_t>>> Chunks(const std::vector<uint8_t>& file) {
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> out;
    EachChunk(file, [&](uint32_t id, std::size_t at, uint32_t length) {
        out[id].emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(at + length));
    });
    return out;
}

std::size_t PayloadOffset(const std::vector<uint8_t>& file, uint32_t wanted) {
    std::size_t found = 0;
    EachChunk(file, [&](uint32_t id, std::size_t at, uint32_t) {
        if (id == wanted && !found) found = at;
    });
    return found;
}

class FluidScene : public ::testing::Test {
protected:
    void SetUp() override {
        cv::InstallFluidStreamHooks();
        const std::filesystem::path folder = Path("plugins");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(CV_FLUID_EMITTERS_PLUGIN, folder / "emitters.so");
        SetPluginsFolder(folder.c_str());
        ASSERT_TRUE(ScanPlugins());
    }
    void TearDown() override {
        Clear();
        FreeAllPlugins();
        cv::Workspace() = cv::WorkspaceHooks();
        cv::EmitterPanelHooks() = cv::EmitterHooks();
    }
    static void Clear() {
        FreeParticleGroups();
        DeleteNodos(NT_ALL);
        RemAllANI();
    }
    static Creador* Make(const char* name, int32_t class_id = kEmitterClass) {
        Nodo* n = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
        n->AttachToList();
        std::snprintf(n->name, sizeof n->name, "%s", name);
        return static_cast<Creador*>(n);
    }
    std::string Path(const char* name) const { return dir_.Path(name); }

    fluid_test::SpyHost host_;
    fluid_test::ScratchDir dir_{"fscene"};
};

TEST_F(FluidScene, FluidsChannelsSpringsAndGroupsRoundTrip) {
    Creador* jelly = Make("Jelly");
    Creador* water = Make("Water");
    Fluido& j = *jelly->fluid;
    j.type = ELASTICS;
    for (int k = 0; k < 3; ++k) j.CreaParticula(Vector(float(k), 0, 0), Vector(0, 1, 0));
    Particula* j3 = j.First();
    ASSERT_TRUE(cv::AttachSpring(*j3, j3->next, 1.0f, 0.0f));
    ASSERT_TRUE(cv::AttachSpring(*j3, j3->next->next, 2.0f, 0.5f));
    const int tag = j.AllocData(4, water, 7);
    std::memcpy(j3->data[tag], "tag!", 4);
    for (int k = 0; k < 5; ++k) water->fluid->CreaParticula(Vector(0, float(k), 0), Vector());
    pending_group = new ParticleGroup;
    pending_group->AddMember(j3);
    pending_group->AddMember(water->fluid->FindParticle_Brute(4));
    ParticleSelectionCallback(PS_ADD_GROUP, nullptr, nullptr);

    // The reader derives the step bounds from the substeps; bounds derived
    // the same way before the first save make the whole file comparable.
    UpdateTimeSteps();
    const std::string first = Path("first.cvn");
    ASSERT_TRUE(SaveWorkspace(first.c_str()));
    const uint32_t jelly_id = jelly->id;
    Clear();
    ASSERT_TRUE(LoadWorkspace(first.c_str())) << (host_.boxes.empty() ? "" : host_.boxes.back());

    Creador* back = static_cast<Creador*>(GetNode("Jelly"));
    Creador* water_back = static_cast<Creador*>(GetNode("Water"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(water_back, nullptr);
    EXPECT_EQ(back->id, jelly_id);
    const Fluido& g = *back->fluid;
    EXPECT_EQ(g.type, ELASTICS);
    ASSERT_EQ(g.count, 3);
    EXPECT_EQ(water_back->fluid->count, 5);
    const Particula* b3 = g.First();
    EXPECT_EQ(b3->id, 3);
    ASSERT_EQ(g.ChannelCount(), 2);
    EXPECT_EQ(g.channels[tag].owner, water_back);
    EXPECT_EQ(std::memcmp(b3->data[tag], "tag!", 4), 0);
    ASSERT_NE(cv::FirstSpring(*b3), nullptr);
    EXPECT_EQ(cv::FirstSpring(*b3)->partner->id, 1);
    EXPECT_EQ(cv::FirstSpring(*b3)->next->partner->id, 2);

    ASSERT_EQ(cv::CountParticleGroups(), 1);
    const ParticleGroup& group = *particle_groups;
    ASSERT_EQ(group.count, 2);
    EXPECT_EQ(group.members[0], b3) << "found again by emitter and particle id";
    EXPECT_EQ(group.members[1], water_back->fluid->FindParticle_Brute(4));
    EXPECT_EQ(group.members[1]->flags & PF_GROUPED, PF_GROUPED);

    const std::string second = Path("second.cvn");
    ASSERT_TRUE(SaveWorkspace(second.c_str()));
    // The emitters' records (with their fluids) and the particle data section
    // come back byte for byte, and so does the rest of the file.
    const auto first_chunks = Chunks(ReadFileBytes(first));
    const auto second_chunks = Chunks(ReadFileBytes(second));
    EXPECT_EQ(second_chunks.at(WS_PARTICLES), first_chunks.at(WS_PARTICLES));
    EXPECT_EQ(second_chunks.at(WS_NODE), first_chunks.at(WS_NODE));
    EXPECT_EQ(first_chunks.at(WS_NODE).size(), 2u);
    EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(first));
}

// Particles a run removed leave the last id given above the largest id the
// fluid still holds: a scene saved then numbers its next particle as the
// session would, and a Texture Gizmo's axes give its new particles the
// coordinates the session gives them; an older file (no fluid state chunk)
// numbers on from the largest id read. An emptied fluid made again numbers
// from 1, as a fresh one does.
TEST_F(FluidScene, TheNextParticleIdComesBackWithTheScene) {
    Creador* e = Make("Drops");
    Fluido& f = *e->fluid;
    for (int k = 0; k < 5; ++k) f.CreaParticula(Vector(float(k), 0, 0), Vector());
    f.RemoveParticula(f.First());                          // id 5, the newest
    f.RemoveParticula(f.FindParticle_Brute(4));
    ASSERT_EQ(f.id_counter, 5);
    f.texture_matrix.e[0] = 2.0f;
    f.texture_matrix.e[13] = -0.75f;
    const Vector uvw = f.CreaParticula(Vector(1, 2, 3), Vector())->uvw;
    f.RemoveParticula(f.First());
    UpdateTimeSteps();
    const std::string path = Path("ids.cvn");
    ASSERT_TRUE(SaveWorkspace(path.c_str()));
    Clear();
    ASSERT_TRUE(LoadWorkspace(path.c_str())) << (host_.boxes.empty() ? "" : host_.boxes.back());
    Fluido& back = *static_cast<Creador*>(GetNode("Drops"))->fluid;
    ASSERT_EQ(back.count, 3);
    const std::string again = Path("again.cvn");
    ASSERT_TRUE(SaveWorkspace(again.c_str()));
    EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(path)) << "read and saved again";
    const Particula* next = back.CreaParticula(Vector(1, 2, 3), Vector());
    EXPECT_EQ(next->id, 7);
    EXPECT_EQ(next->uvw, uvw);

    // The same file without the chunk, as an older writer made it.
    const Bytes whole = ReadFileBytes(path);
    Bytes older;
    EachChunk(whole, [&](uint32_t id, std::size_t at, uint32_t length) {
        if (id != WS_FLUID_STATE) older.insert(older.end(), whole.begin() + long(at) - 8, whole.begin() + long(at + length));
    });
    ASSERT_EQ(older.size() + 8 + 4 + 64, whole.size()) << "one emitter: its last id and texture axes";
    fluid_test::WriteFileBytes(path, older);
    Clear();
    ASSERT_TRUE(LoadWorkspace(path.c_str())) << (host_.boxes.empty() ? "" : host_.boxes.back());
    Fluido& old = *static_cast<Creador*>(GetNode("Drops"))->fluid;
    EXPECT_EQ(old.CreaParticula(Vector(), Vector())->id, 4);

    // Every particle gone one by one, then the fluid made again.
    while (old.First()) old.RemoveParticula(old.First());
    ASSERT_EQ(old.count, 0);
    old.Regenera();
    EXPECT_EQ(old.CreaParticula(Vector(), Vector())->id, 1);
}

TEST_F(FluidScene, DamagedParticleDataRefusesTheSceneAndItsGroups) {
    Creador* e = Make("Drops");
    for (int k = 0; k < 2; ++k) e->fluid->CreaParticula(Vector(), Vector());
    pending_group = new ParticleGroup;
    pending_group->AddMember(e->fluid->First());
    ParticleSelectionCallback(PS_ADD_GROUP, nullptr, nullptr);
    const std::string path = Path("scene.cvn");
    ASSERT_TRUE(SaveWorkspace(path.c_str()));
    Clear();

    // Make the data channel count of the emitter's block negative.
    Bytes bytes = ReadFileBytes(path);
    const std::size_t chunk = PayloadOffset(bytes, WS_PARTICLES);
    ASSERT_NE(chunk, 0u);
    for (int k = 0; k < 4; ++k) bytes[chunk + k] = 0xFF;
    fluid_test::WriteFileBytes(path, bytes);

    Creador* kept = Make("Kept");
    EXPECT_FALSE(LoadWorkspace(path.c_str()));
    EXPECT_EQ(GetNode("Drops"), nullptr);
    EXPECT_EQ(GetNode("Kept"), kept);
    EXPECT_EQ(particle_groups, nullptr);
}

TEST_F(FluidScene, EmitterWithItsOwnCacheKeepsTheParticleDataInStep) {
    // Its particles are not in its record, but its data channels and springs
    // still describe them in the particle data section.
    Nodo* node = Make("Player", kCachedEmitterClass);
    Fluido& played = *static_cast<Creador*>(node)->fluid;
    played.type = ELASTICS;
    for (int k = 0; k < 3; ++k) played.CreaParticula(Vector(float(k), 0, 0), Vector());
    played.AllocData(4, node, 9);
    ASSERT_TRUE(cv::AttachSpring(*played.First(), played.First()->next, 1.0f, 0.0f));
    Creador* after = Make("After");
    after->fluid->CreaParticula(Vector(), Vector());
    const int tag = after->fluid->AllocData(4, after, 7);
    std::memcpy(after->fluid->First()->data[tag], "keep", 4);

    const std::string path = Path("cached.cvn");
    ASSERT_TRUE(SaveWorkspace(path.c_str()));
    Clear();
    ASSERT_TRUE(LoadWorkspace(path.c_str())) << (host_.boxes.empty() ? "" : host_.boxes.back());
    const auto* player = static_cast<Creador*>(GetNode("Player"));
    const auto* back = static_cast<Creador*>(GetNode("After"));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(player->fluid->count, 0) << "the player reloads its particles itself";
    EXPECT_EQ(player->fluid->ChannelCount(), 2);
    ASSERT_EQ(back->fluid->ChannelCount(), 1);
    EXPECT_EQ(back->fluid->channels[0].kind, 7);
    EXPECT_EQ(std::memcmp(back->fluid->First()->data[0], "keep", 4), 0);
}

TEST_F(FluidScene, DamagedFluidRecordRefusesTheScene) {
    Creador* e = Make("Drops");
    constexpr int32_t kMarker = 0x5EEDF00D;  // max particles, 36 bytes after the particle count
    e->fluid->max_particles = kMarker;
    for (int k = 0; k < 2; ++k) e->fluid->CreaParticula(Vector(), Vector());
    const std::string path = Path("scene.cvn");
    ASSERT_TRUE(SaveWorkspace(path.c_str()));
    Clear();

    const Bytes good = ReadFileBytes(path);
    std::size_t count_at = 0;
    for (std::size_t at = 36; at + 4 <= good.size() && !count_at; ++at) {
        int32_t v = 0;
        std::memcpy(&v, &good[at], 4);
        if (v == kMarker) count_at = at - 36;
    }
    ASSERT_NE(count_at, 0u);
    int32_t stored = 0;
    std::memcpy(&stored, &good[count_at], 4);
    ASSERT_EQ(stored, 2);
    for (const int32_t count : {-1, 1 << 30}) {
        SCOPED_TRACE(count);
        Bytes bytes = good;
        std::memcpy(&bytes[count_at], &count, 4);
        fluid_test::WriteFileBytes(path, bytes);
        Creador* kept = Make("Kept");
        host_.boxes.clear();
        EXPECT_FALSE(LoadWorkspace(path.c_str()));
        EXPECT_EQ(GetNode("Drops"), nullptr);
        EXPECT_EQ(GetNode("Kept"), kept);
        ASSERT_FALSE(host_.boxes.empty());
        EXPECT_EQ(host_.boxes.back(), "Corvane: Error reading workspace: damaged node section");
        Clear();
    }
}

}  // namespace
