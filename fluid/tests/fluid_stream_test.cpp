// The fluid record in its emitter's stream and the fluid's part of the
// particle data section: byte identity of save, load, save, and the records
// of older scene files.

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "fluid/fluid_stream.h"
#include "fluid/muelle.h"
#include "file_test_util.h"
#include "fluid_test_util.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/nodo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sum of everything WriteOldRecord puts ahead of its particle loop when every gate up to
// version 90 is open. The tests use it as the offset of the first particle record, so a field
// added to the stored layout moves it.
constexpr std::size_t kFixedRecord = 1621;  // fields 1 to 38 of the newest layout
// 12 + 4 + 36 + 4 + 4 + 4 + 4 + 2 + 4 bytes, the last four being the particle id. Records below
// version 99 lack that id and take 70.
constexpr std::size_t kParticleRecord = 74;

class Emitter : public Creador {};

// Returns an emitter that the node list holds; it goes with DeleteNodo or with the fixture's
// DeleteNodos. The name is set a second time after AttachToList so that the node ends up with
// exactly this text whatever attaching did to it. The test of two nodes of one name depends on
// that.
Emitter* MakeEmitter(const char* name) {
    auto* e = new Emitter();
    std::snprintf(e->name, sizeof e->name, "%s", name);
    e->AttachToList();
    std::snprintf(e->name, sizeof e->name, "%s", name);
    return e;
}

// Fixture for single records: Written produces the payload of one chunk file and ReadBack reads
// the file that the latest Written left at the same path, so a test writes first and reads
// afterwards.
class FluidStream : public ::testing::Test {
protected:
    void SetUp() override {
        // The version is a global that decides which fields a load expects. Tests for older
        // records change it, so it is set here and put back in TearDown; otherwise a later test
        // would read new records by old rules.
        workspace_version = kWorkspaceVersion;
    }
    void TearDown() override {
        DeleteNodos(NT_ALL);
        workspace_version = kWorkspaceVersion;
    }

    // Runs the writer between Open and Close, then takes the bytes from the finished file, so what
    // is compared is what reached the disk. The first 8 bytes are dropped; a file shorter than
    // that gives an empty result instead of an iterator range past the end.
    Bytes Written(const std::function<void()>& write) {
        EXPECT_NE(Open(path_.c_str(), "wb"), nullptr);
        write();
        EXPECT_EQ(Close(), 0);
        const Bytes all = fluid_test::ReadFileBytes(path_);
        return all.size() >= 8 ? Bytes(all.begin() + 8, all.end()) : Bytes();  // past the chunk header
    }

    // Returns only what the reader reported. The result of Close is not checked here, as several
    // tests stop reading in the middle of a damaged record.
    bool ReadBack(const std::function<bool()>& read) {
        EXPECT_NE(Open(path_.c_str(), "rb"), nullptr);
        const bool ok = read();
        Close();
        return ok;
    }

    // An emitter whose fluid has every stored field off its default and
    // three particles; its pressure curve is animated.
    static Emitter* Rich(const char* name) {
        // Fields are moved off their defaults so that one which is skipped on saving or loading
        // shows up as a difference, rather than matching by chance the value a fresh fluid already
        // has.
        Emitter* e = MakeEmitter(name);
        Fluido& f = *e->fluid;
        f.h = 0.05f;
        f.box_max = Vector(1, 2, 3);
        f.box_min = Vector(-1, -2, -3);
        f.cell_size = 0.1f;
        f.max_particles = 1234;
        f.spacing = 0.07f;
        f.particle_mass = 0.002f;
        f.colour_a = Vector(0.1f, 0.2f, 0.3f);
        f.SetResolution(2500.0);
        f.density = 900, f.viscosity = 5, f.internal_pressure = 2, f.external_pressure = 0.5f;
        f.full_viscosity = false;
        f.type = VISCOUS;
        f.temperature = 310, f.external_temperature = 290, f.heat_capacity = 700, f.heat_conductivity = 0.5f;
        std::snprintf(f.material_name, sizeof f.material_name, "%s", "Syrup");
        std::snprintf(f.material_description, sizeof f.material_description, "%s", "sweet");
        f.elastic.on = true;
        f.elastic.spring = 5000, f.elastic.damping = 10, f.elastic.elastic_limit = 105, f.elastic.break_limit = 150;
        f.speed_max = 4, f.speed_min = 1, f.pressure_max = 40, f.pressure_min = -4, f.temp_max = 330, f.temp_min = 270;
        f.auto_range[1] = false;
        f.user_max[RANGE_TEMPERATURE] = 500, f.user_min[RANGE_SPEED] = 0.5f;
        f.out_lw_points = f.out_binary = f.out_pdc = f.out_lw_first_only = true;
        f.colour_mode = 3;
        f.fixed_points = 77;
        std::snprintf(f.file_prefix, sizeof f.file_prefix, "%s", "drops_");
        f.file_frame_offset = 12;
        std::snprintf(f.output_folder, sizeof f.output_folder, "%s", "/out");
        f.period_accum = 0.01f;
        f.point_size = 3, f.line_length = 2;
        f.velocity_lines = true;
        // Each new particle becomes First(), so the list runs x = 2, 1, 0 with ids 3, 2, 1, and
        // that is also the order in which the records are stored.
        for (int k = 0; k < 3; ++k) {
            Particula* p = f.CreaParticula(Vector(float(k), 1, 2), Vector(0, float(k), 0));
            p->force = Vector(0, 0, 1);
            p->acceleration = Vector(1, 1, float(k));
            p->isolation = 0.5f;
            p->temperature = 305;
            p->viscosity = 6;
            p->flags = PF_GROUPED;
            p->density = 950;
        }
        // The curve is looked up by the address of the field it belongs to. Animating it gives it
        // an envelope, which the round trip test then expects on the loaded copy too.
        FindANI(&f.internal_pressure)->Animate(false);
        return e;
    }

    // Must stay declared before path_, whose initialiser calls it; members are initialised in
    // order of declaration.
    fluid_test::ScratchDir dir_{"fstream"};
    std::string path_ = dir_.Path("stream.bin");
};

// Checks the record in three ways: raw bytes at known offsets, fields after loading into a second
// emitter, and a second save equal to the first. The byte comparison covers the fields that have
// no check of their own.
TEST_F(FluidStream, RecordSaveLoadSaveIsByteIdentical) {
    Emitter* a = Rich("Source");
    const Bytes first = Written([&] { cv::SaveFluid(*a->fluid); });
    ASSERT_GT(first.size(), kFixedRecord + 3 * kParticleRecord);
    cv::ByteReader r(first);
    int32_t version = 0, count = 0;
    // This first number is the version of the record itself, 8, and not the workspace version that
    // opens the gates.
    r.GetI32(version);
    r.GetI32(count);
    EXPECT_EQ(version, 8);
    EXPECT_EQ(count, 3);
    // The first stored particle is the newest (id 3); its contact field is 0.
    cv::ByteReader rec(first.data() + kFixedRecord, kParticleRecord);
    float x = 0;
    rec.GetF32(x);
    EXPECT_EQ(x, 2.0f);
    // Starts at 1 so that the later check for 0 passes only if the value was really read.
    uint32_t contact = 1;
    int32_t id = 0;
    // Offsets within the 74 bytes: x ends at 4, skipping 52 leads to the contact field at 56,
    // which ends at 60, and skipping 10 more leads to the id at 70.
    ASSERT_TRUE(rec.Skip(8 + 4 + 36 + 4));
    rec.GetU32(contact);
    ASSERT_TRUE(rec.Skip(4 + 4 + 2));
    rec.GetI32(id);
    EXPECT_EQ(contact, 0u);
    EXPECT_EQ(id, 3);

    Emitter* b = MakeEmitter("Copy");
    ASSERT_TRUE(ReadBack([&] { return cv::LoadFluid(*b->fluid); }));
    const Fluido& f = *b->fluid;
    EXPECT_EQ(f.type, VISCOUS);
    EXPECT_EQ(f.resolution, 2500.0);
    EXPECT_STREQ(f.material_name, "Syrup");
    EXPECT_EQ(f.elastic.break_limit, 150.0f);
    EXPECT_FALSE(f.auto_range[1]);
    EXPECT_EQ(f.user_max[RANGE_TEMPERATURE], 500.0f);
    EXPECT_STREQ(f.output_folder, "/out");
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(f.First()->force.z, 1.0f);
    EXPECT_EQ(f.First()->mass, f.particle_mass) << "mass is not stored";
    EXPECT_NE(FindANI(&b->fluid->internal_pressure)->envelope, nullptr);
    // The emitters are named "Source" and "Copy", so equal bytes also show that the fluid record
    // does not carry its emitter's name.
    EXPECT_EQ(Written([&] { cv::SaveFluid(*b->fluid); }), first);
}

// Saves one fluid twice, with and without the flag. The sizes differ by exactly 3 * 74 = 222 bytes
// while the fixed parts are equal, so the particle count is still stored as 3 even when no records
// follow it. A reader has to know the flag to tell the two layouts apart.
TEST_F(FluidStream, EmitterWithItsOwnCacheStoresNoParticles) {
    Emitter* a = Rich("Cached");
    a->flags |= CAP_NO_REPLAY_RELOAD;
    const Bytes with_cache = Written([&] { cv::SaveFluid(*a->fluid); });
    a->flags &= ~CAP_NO_REPLAY_RELOAD;
    const Bytes plain = Written([&] { cv::SaveFluid(*a->fluid); });
    EXPECT_EQ(plain.size(), with_cache.size() + 3 * kParticleRecord);
    EXPECT_EQ(Bytes(with_cache.begin(), with_cache.begin() + kFixedRecord),
              Bytes(plain.begin(), plain.begin() + kFixedRecord));
}

// A fluid record as an older writer laid it out: the count of the given ids,
// their records unless `records` is off (an emitter with its own cache from
// version 94 on), no ids below version 99, and the curves its version holds.
void WriteOldRecord(int32_t v, const std::vector<int32_t>& ids, bool records = true) {
    auto zeros = [](int n) {
        for (int i = 0; i < n; ++i) cv::PutU8(0);
    };
    cv::PutI32(8);
    cv::PutI32(static_cast<int32_t>(ids.size()));
    cv::PutF32(0.1f);
    zeros(24 + 4);
    cv::PutI32(50000);
    cv::PutF32(0.1f);
    cv::PutF32(1.0f);
    zeros(12);
    // Below version 10 the resolution is a 4-byte integer, from then on an 8-byte double, so a
    // wrong gate shifts everything after it by four bytes.
    if (v >= 10) cv::PutF64(1000.0);
    else cv::PutI32(1000);
    for (float x : {1000.0f, 3.0f, 1.0f, 1.0f}) cv::PutF32(x);
    cv::PutU8(1);
    cv::PutU8(LIQUID2);
    for (float x : {300.0f, 300.0f, 750.0f, 0.4f}) cv::PutF32(x);
    cv::PutText("Old", 64);
    cv::PutText("", 1024);
    zeros(12);
    // From version 68 the elastics take 17 bytes; before that 33 bytes stand in their place. The
    // filler is 0xEE rather than zero so that reading it as settings would give values the test
    // rejects.
    if (v >= 68) {
        cv::PutU8(0);
        for (float x : {8000.0f, 30.0f, 0.0f, 0.0f}) cv::PutF32(x);
    } else {
        for (int i = 0; i < 33; ++i) cv::PutU8(0xEE);
    }
    zeros(24 + 3 + 24);
    cv::PutU8(0);
    cv::PutU8(1);  // binary particles
    if (v >= 15) zeros(1);
    cv::PutU8(0);
    if (v >= 90) cv::PutU8(1);
    if (v >= 46) zeros(1);
    if (v >= 77) zeros(8);
    if (v >= 55) zeros(1);
    cv::PutI32(1);
    cv::PutI32(0);
    cv::PutText("pre", 50);
    cv::PutU8(0);
    cv::PutI32(0);
    cv::PutText("folder", 256);
    cv::PutF32(0.0f);
    if (v >= 8) {
        cv::PutF32(2.0f);
        cv::PutF32(1.0f);
        cv::PutU8(0);
    }
    // Records go out in the order of ids, and the first one read becomes First(). With `records`
    // off the count written above still says how many particles there were.
    for (std::size_t i = 0; records && i < ids.size(); ++i) {
        for (float x : {float(i), 0.0f, 0.0f, 1000.0f}) cv::PutF32(x);
        zeros(36 + 4 + 4);
        cv::PutF32(300.0f);
        cv::PutF32(3.0f);
        cv::PutU16(0);
        if (v >= 99) cv::PutI32(ids[i]);
    }
    // The curve count grows with the version: 2 below 23, 3 from 23, 7 from 78. Each takes 25
    // bytes, or 29 above version 66.
    const int curves = v >= 78 ? 7 : v >= 23 ? 3 : 2;
    for (int c = 0; c < curves; ++c) {
        cv::PutI32(1);
        for (float x : {1.0f, 1.0f, 0.0f, 100.0f}) cv::PutF32(x);
        cv::PutI32(ANI_FLOAT);
        cv::PutU8(0);
        if (v > 66) cv::PutU32(0);
    }
    cv::PutI32(0x7E57);  // what follows the record in the node stream
}

// Runs one writer and one reader through versions on both sides of several gates. Values written
// to the file, such as a spring of 8000, differ from the 10000 of a fluid whose elastics were not
// read, so each case shows whether the field was taken from the file or left alone.
TEST_F(FluidStream, OlderRecordsFollowTheirVersionGates) {
    struct Case {
        int32_t version;
        uint32_t capabilities;
        int particles_read;
        float spring;
        bool pdc;
        const char* folder;
        const char* name = "Reader";
    };
    const Case cases[] = {
        {9, 0, 2, 10000.0f, false, "Reader"},   // integer resolution, folder replaced by the name
        {9, 0, 2, 10000.0f, false, ".._etc", "../etc"},  // the name made safe as a folder
        {67, 0, 2, 10000.0f, false, "folder"},  // 33 bytes skipped where the elastics stand
        {93, CAP_NO_FRAME_RELOAD, 2, 8000.0f, true, "folder"},
        {94, CAP_NO_FRAME_RELOAD, 0, 8000.0f, true, "folder"},
        {99, 0, 2, 8000.0f, true, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        workspace_version = c.version;
        // particles_read also decides whether records are written: at version 94 the file has a
        // count of 2 and no records, while at 93 the same capability still comes with both.
        Written([&] { WriteOldRecord(c.version, {7, 9}, c.particles_read > 0); });
        Emitter* e = MakeEmitter(c.name);
        // The capability has to be on the emitter before the load, since it decides whether
        // particle records are expected.
        e->flags |= c.capabilities;
        int32_t after = 0;
        // Reading the number that follows the record proves the length: a gate that takes one byte
        // too many or too few leaves `after` with some other value, even if the fields checked
        // below look right.
        ASSERT_TRUE(ReadBack([&] { return cv::LoadFluid(*e->fluid) && cv::GetI32(after); }));
        EXPECT_EQ(after, 0x7E57) << "the record was read to its end";
        const Fluido& f = *e->fluid;
        EXPECT_EQ(f.resolution, 1000.0);
        EXPECT_EQ(f.type, LIQUID2);
        EXPECT_EQ(f.elastic.spring, c.spring);
        EXPECT_EQ(f.elastic.damping, c.spring == 8000.0f ? 30.0f : 20.0f);
        EXPECT_EQ(f.out_pdc, c.pdc);
        EXPECT_TRUE(f.out_binary);
        EXPECT_STREQ(f.output_folder, c.folder);
        ASSERT_EQ(f.count, c.particles_read);
        if (c.particles_read == 2) {
            // Before version 99 the particles keep the ids their creation gave.
            EXPECT_EQ(f.First()->id, c.version >= 99 ? 7 : 2);
            // The larger of the stored ids 7 and 9, or simply the two creations where no ids are
            // stored.
            EXPECT_EQ(f.id_counter, c.version >= 99 ? 9 : 2);
        }
        DeleteNodo(e, false);
    }
}

// The largest id stands last here while First() holds 7, so the counter cannot be taken from the
// first record alone. Starting below 9 would sooner or later give two particles one id.
TEST_F(FluidStream, IdCounterGoesOnFromTheLargestIdRead) {
    Written([&] { WriteOldRecord(kWorkspaceVersion, {7, 8, 9}); });
    Emitter* e = MakeEmitter("Ids");
    ASSERT_TRUE(ReadBack([&] { return cv::LoadFluid(*e->fluid); }));
    EXPECT_EQ(e->fluid->id_counter, 9);
    EXPECT_EQ(e->fluid->CreaParticula(Vector(), Vector())->id, 10);
    EXPECT_EQ(e->fluid->FindParticle(8)->id, 8);
}

TEST_F(FluidStream, CutRecordCreatesNoParticles) {
    Emitter* a = Rich("Cut");
    const Bytes whole = Written([&] { cv::SaveFluid(*a->fluid); });
    // Leaves one whole particle record and 10 bytes of the second, though the count promises
    // three. The complete first record must not survive as a particle either.
    Written([&] { cv::PutBytes(whole.data(), kFixedRecord + kParticleRecord + 10); });
    Emitter* b = MakeEmitter("Reader");
    EXPECT_FALSE(ReadBack([&] { return cv::LoadFluid(*b->fluid); }));
    EXPECT_EQ(b->fluid->count, 0);
}

TEST_F(FluidStream, ASpacingThatIsNoLengthIsADamagedRecord) {
    // NaN fails every ordered comparison and infinity is greater than zero, so a check for
    // `spacing <= 0` alone would let both through. Saving stores the value as it is; the refusal
    // comes on loading.
    for (float spacing : {0.0f, -0.1f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(spacing);
        Emitter* a = Rich("Spaced");
        a->fluid->spacing = spacing;
        Written([&] { cv::SaveFluid(*a->fluid); });
        Emitter* b = MakeEmitter("Reader");
        EXPECT_FALSE(ReadBack([&] { return cv::LoadFluid(*b->fluid); }));
        EXPECT_EQ(b->fluid->count, 0);
    }
}

// The particle data section of one elastic emitter: a channel owned by
// another node, the spring channel, and springs.
TEST_F(FluidStream, ParticleDataSectionSaveLoadSaveIsByteIdentical) {
    // The owner stays in the scene while the fluid's emitter is replaced, so the loaded channel
    // can be tied to this same node again.
    Emitter* owner = MakeEmitter("Painter");
    Emitter* a = MakeEmitter("Jelly");
    Fluido& f = *a->fluid;
    f.type = ELASTICS;
    Particula* p1 = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* p2 = f.CreaParticula(Vector(1, 0, 0), Vector());
    Particula* p3 = f.CreaParticula(Vector(0, 1, 0), Vector());
    // AllocData returns the index used both in `channels` and in every particle's `data`. Being
    // allocated before the first spring, this channel is 0 and the spring channel becomes 1.
    const int paint = f.AllocData(8, owner, 3);
    std::memcpy(p2->data[paint], "ABCDEFGH", 8);
    std::free(p3->data[paint]);
    // The pointer is cleared after the free so that the particle counts as having no block; the
    // section stores a presence byte for this case.
    p3->data[paint] = nullptr;
    ASSERT_TRUE(cv::AttachSpring(*p3, p1, 1.0f, 0.0f));
    ASSERT_TRUE(cv::AttachSpring(*p3, p2, 1.5f, 0.25f));
    ASSERT_TRUE(cv::AttachSpring(*p2, p1, 1.0f, 0.0f));

    const Bytes record = Written([&] {
        cv::SaveFluid(f);
        cv::SaveData(f);
        cv::SaveSprings(f);
    });
    // A scene is read into a scene without the emitter: the new one takes its name.
    DeleteNodo(a, false);
    Emitter* b = MakeEmitter("Jelly");
    // The stream has no index, so the three parts are read in the order they were written; &&
    // stops at the first that fails.
    ASSERT_TRUE(ReadBack([&] { return cv::LoadFluid(*b->fluid) && cv::LoadData(*b->fluid) && cv::LoadSprings(*b->fluid); }));
    const Fluido& g = *b->fluid;
    ASSERT_EQ(g.ChannelCount(), 2);
    EXPECT_EQ(g.channels[0].owner, owner);
    EXPECT_EQ(g.channels[1].owner, b) << "the spring channel belongs to the emitter again";
    const Particula* q3 = g.First();
    EXPECT_EQ(q3->data[0], nullptr) << "a particle without a block gets none back";
    EXPECT_EQ(std::memcmp(q3->next->data[0], "ABCDEFGH", 8), 0);
    ASSERT_NE(cv::FirstSpring(*q3), nullptr);
    // A new spring goes to the front of its list: p3 was tied to p1 and then to p2, so p2 comes
    // first. Loading by plain attachment in file order would turn the list round.
    EXPECT_EQ(cv::FirstSpring(*q3)->partner, q3->next) << "springs keep their saved order";
    EXPECT_EQ(cv::FirstSpring(*q3)->plastic_offset, 0.25f);
    EXPECT_EQ(Written([&] {
                  cv::SaveFluid(*b->fluid);
                  cv::SaveData(*b->fluid);
                  cv::SaveSprings(*b->fluid);
              }),
              record);
}

// An emitter and a daemon of one class may bear one name ("Spline01"):
// read back, the spring lists are the emitter's again and the other
// channel is the other node's, whichever of the two the list holds first.
TEST_F(FluidStream, ChannelsOfTwoNodesOfOneNameGoBackToTheirOwners) {
    Emitter* other = MakeEmitter("Twin");
    Emitter* a = MakeEmitter("Twin");
    ASSERT_STREQ(other->name, a->name);
    Fluido& f = *a->fluid;
    f.type = ELASTICS;
    Particula* p1 = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* p2 = f.CreaParticula(Vector(1, 0, 0), Vector());
    // Both channels are stored under the same owner name, so a lookup by name alone would give
    // them one owner. This one, of kind 3, has to come back to `other`.
    f.AllocData(8, other, 3);
    ASSERT_TRUE(cv::AttachSpring(*p2, p1, 1.0f, 0.0f));
    const auto save = [](Fluido& g) {
        cv::SaveFluid(g);
        cv::SaveData(g);
        cv::SaveSprings(g);
    };
    const Bytes record = Written([&] { save(f); });
    DeleteNodo(a, false);
    Emitter* b = MakeEmitter("Twin");
    ASSERT_TRUE(ReadBack([&] { return cv::LoadFluid(*b->fluid) && cv::LoadData(*b->fluid) && cv::LoadSprings(*b->fluid); }));
    const Fluido& g = *b->fluid;
    ASSERT_EQ(g.ChannelCount(), 2);
    EXPECT_EQ(g.channels[0].owner, other);
    EXPECT_EQ(g.channels[1].owner, b) << "the spring lists are the emitter's";
    ASSERT_NE(cv::FirstSpring(*g.First()), nullptr) << "the springs are read back";
    EXPECT_EQ(Written([&] { save(*b->fluid); }), record);
}

TEST_F(FluidStream, SpringByteByFluidType) {
    Emitter* e = MakeEmitter("Springs");
    e->fluid->CreaParticula(Vector(), Vector());
    e->fluid->CreaParticula(Vector(), Vector());
    EXPECT_EQ(Written([&] { cv::SaveSprings(*e->fluid); }), Bytes{0}) << "a liquid";
    e->fluid->type = ELASTICS;
    EXPECT_EQ(Written([&] { cv::SaveSprings(*e->fluid); }), Bytes{0}) << "no spring channel yet";
    e->fluid->AllocData(4, e, kDataKindSprings);
    // One flag byte of 1, then a 4-byte spring count of 0 for each of the two particles: 1 + 2 * 4
    // = 9 bytes.
    EXPECT_EQ(Written([&] { cv::SaveSprings(*e->fluid); }), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Feeds damaged blocks one after another to the same emitter, which holds one particle and one
// channel. Each refusal has to leave it as it was, or the next case would start from a changed
// fluid.
TEST_F(FluidStream, DamagedDataBlocksAreRefused) {
    Emitter* e = MakeEmitter("Damaged");
    e->fluid->CreaParticula(Vector(), Vector());
    const int kept = e->fluid->AllocData(4, e, 5);
    struct Case {
        const char* what;
        Bytes bytes;
        bool springs;  // the block is read as the spring block
    };
    // A channel header is the channel count, kind, block size and a 256-byte owner name. Here only
    // the size, 1 << 30, is out of bounds, and it has to be refused before any block is read.
    cv::ByteWriter huge;
    huge.PutI32(1);
    huge.PutI32(5);
    huge.PutI32(1 << 30);
    huge.PutText("", 256);
    // The header is valid this time, with a block size of 4, so the reader gets as far as the
    // particle's presence byte and must refuse the 2 there.
    cv::ByteWriter presence;
    presence.PutI32(1);
    presence.PutI32(5);
    presence.PutI32(4);
    presence.PutText("", 256);
    presence.PutU8(2);
    const Case cases[] = {
        {"negative channel count", {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"block size beyond any channel", huge.bytes(), false},
        {"presence byte neither 0 nor 1", presence.bytes(), false},
        {"cut in the channel header", Bytes(huge.bytes().begin(), huge.bytes().begin() + 100), false},
        {"spring flag neither 0 nor 1", {7}, true},
        {"negative spring count", {1, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"cut in the spring records", {1, 2, 0, 0, 0, 0, 0, 0x80, 0x3F}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Written([&] { cv::PutBytes(c.bytes.data(), c.bytes.size()); });
        EXPECT_FALSE(ReadBack([&] { return c.springs ? cv::LoadSprings(*e->fluid) : cv::LoadData(*e->fluid); }));
        EXPECT_EQ(e->fluid->ChannelCount(), 1) << "a refused block leaves the channels";
        EXPECT_EQ(e->fluid->channels[kept].kind, 5);
    }
}

}  // namespace
