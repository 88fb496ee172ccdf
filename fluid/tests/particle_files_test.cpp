// Binary particle files (golden layout, round trip, older versions, damaged
// files) and the ASCII, PDC and Lightwave point exports.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "chunkfile/le_io.h"
#include "fluid/fluid_driver.h"
#include "fluid/muelle.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "file_test_util.h"
#include "fluid_test_util.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"

namespace {

using Bytes = std::vector<uint8_t>;

float F32At(const Bytes& b, std::size_t at) {
    cv::ByteReader r(b.data() + at, 4);
    float v = 0;
    r.GetF32(v);
    return v;
}

int32_t I32At(const Bytes& b, std::size_t at) {
    cv::ByteReader r(b.data() + at, 4);
    int32_t v = 0;
    r.GetI32(v);
    return v;
}

using fluid_test::ReadFileBytes;
using fluid_test::WriteFileBytes;

class ParticleFiles : public ::testing::Test {
protected:
    void SetUp() override {
        AX = 0, AY = 1, AZ = 2;
        cv::SceneScale() = 1.0f;
        tuniversal = 0.5f;
        frame = 15;
        FPS = 30;
    }
    void TearDown() override {
        AX = 0, AY = 1, AZ = 2;
        cv::SceneScale() = 1.0f;
    }
    std::string Path(const char* name) const { return dir_.Path(name); }

    // Two particles with every recorded field set to a value of its own;
    // `first` is the newest, so it leads the list.
    static void Fill(Fluido& f) {
        f.h = 0.1f;
        f.pressure_min = -1, f.pressure_max = 2, f.speed_min = 0.25f, f.speed_max = 3;
        f.temp_min = 280, f.temp_max = 320;
        for (int k = 0; k < 2; ++k) {
            Particula* p = f.CreaParticula(Vector(1.0f + k, 2.0f, 3.0f), Vector(0.5f, -0.5f, 0.25f * k));
            p->force = Vector(0.5f, 0, 0);
            p->acceleration = Vector(7, 8, 9 + k);
            p->normal = Vector(0.1f, 0.2f, 0.3f + k);
            p->nc = 4 + k;
            p->uvw = Vector(0.25f, 0.5f, 0.75f);
            p->flags = static_cast<uint16_t>(PF_FROZEN | k);
            p->age = 1.5f + k;
            p->isolation = 0.125f;
            p->viscosity = 3.5f;
            p->density = 999 + k;
            p->pressure = 12.5f;
            p->mass = 0.75f;
            p->temperature = 301;
        }
    }

    fluid_test::SpyHost host_;
    fluid_test::ScratchDir dir_{"pfiles"};
};

TEST_F(ParticleFiles, EmptyFluidIsHeaderChannelCountAndSpringByte) {
    Fluido f(nullptr);
    f.type = LIQUID2;
    f.h = 0.2f;
    cv::SceneScale() = 2.0f;
    const Bytes b = cv::BuildBinOrval(f);
    ASSERT_EQ(b.size(), 356u + 4u + 1u);
    const Bytes magic = {0xDA, 0xBA, 0xFA, 0x00};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), magic);
    EXPECT_EQ(b[254], 7);
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(F32At(b, 256), 2.0f) << "scale at writing";
    EXPECT_EQ(I32At(b, 260), LIQUID2);
    EXPECT_EQ(F32At(b, 264), 0.5f);
    EXPECT_EQ(I32At(b, 268), 15);
    EXPECT_EQ(I32At(b, 272), 30);
    EXPECT_EQ(I32At(b, 276), 0);
    EXPECT_EQ(F32At(b, 280), 0.2f);
    for (std::size_t at = 320; at < 356; at += 4) EXPECT_EQ(I32At(b, at), 0) << "no emitter: nine zeros";
    EXPECT_EQ(I32At(b, 356), 0) << "no channels";
    EXPECT_EQ(b[360], 0) << "no springs";
}

// The pressure and temperature ranges in the header are the ones a step
// measured on the particles it moved; an empty fluid's are 0.
TEST_F(ParticleFiles, HeaderCarriesTheRangesTheLastStepMeasured) {
    Fluido f(nullptr);
    f.type = DUMBO;  // keeps the pressures and temperatures it is given
    f.CalculaAche();
    const float pressure[3] = {-2.5f, 4.0f, 0.5f}, temperature[3] = {290.0f, 310.5f, 275.0f};
    for (int k = 0; k < 3; ++k) {
        Particula* p = f.CreaParticula(Vector(0.5f * k, 0, 0), Vector());
        p->pressure = pressure[k];
        p->temperature = temperature[k];
    }
    cv::StepFluid(f);
    Bytes b = cv::BuildBinOrval(f);
    const float header[9] = {-2.5f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 275.0f, 310.5f, 0.0f};
    for (int i = 0; i < 9; ++i) {
        if (i >= 3 && i <= 5) continue;
        EXPECT_EQ(F32At(b, 284 + 4 * i), header[i]) << "pressure, speed, temperature: " << i;
    }

    f.RemoveALLParticles();
    cv::StepFluid(f);
    b = cv::BuildBinOrval(f);
    for (int i : {0, 1, 6, 7}) EXPECT_EQ(F32At(b, 284 + 4 * i), 0.0f) << i;
}

TEST_F(ParticleFiles, RecordLayoutInFileAxesAndScale) {
    Fluido f(nullptr);
    Fill(f);
    AX = 2, AY = 0, AZ = 1;  // file components are z, x, y
    cv::SceneScale() = 2.0f;
    const Bytes b = cv::BuildBinOrval(f);
    ASSERT_EQ(b.size(), 356u + 2 * 98u + 4u + 1u);
    EXPECT_EQ(F32At(b, 284), -1.0f);
    EXPECT_EQ(F32At(b, 288), 2.0f);
    EXPECT_EQ(F32At(b, 296), 0.25f);
    EXPECT_EQ(F32At(b, 312), 320.0f);
    const std::size_t r = 356;  // newest particle: position (2, 2, 3), velocity (0.5, -0.5, 0.25)
    const float expected[] = {
        1.5f, 1.0f, 1.0f,     // position / 2 as (z, x, y)
        0.125f, 0.5f, -0.25f, // (velocity + force) / 2 as (z, x, y)
        10.0f, 7.0f, 8.0f,    // acceleration, not scaled
        1.3f, 0.1f, 0.2f,     // normal
    };
    for (int i = 0; i < 12; ++i) EXPECT_EQ(F32At(b, r + 4 * i), expected[i]) << "float " << i;
    EXPECT_EQ(I32At(b, r + 48), 5) << "neighbour count";
    EXPECT_EQ(F32At(b, r + 52), 0.75f) << "uvw in file axes";
    EXPECT_EQ(b[r + 64], PF_FROZEN | 1);
    const float tail[] = {2.5f, 0.125f, 3.5f, 1000.0f, 12.5f, 0.75f, 301.0f};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(F32At(b, r + 66 + 4 * i), tail[i]) << "field " << i;
    EXPECT_EQ(I32At(b, r + 94), 2) << "id";
    EXPECT_EQ(I32At(b, r + 98 + 94), 1) << "records run newest first";
}

TEST_F(ParticleFiles, ChannelBlockHoldsPresentBlocksOnly) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(), Vector());  // older: gets no block
    f.AllocData(4, nullptr, 9);
    Particula* newer = f.CreaParticula(Vector(), Vector());
    ASSERT_TRUE(newer->AllocData(0));
    std::memcpy(newer->data[0], "\x01\x02\x03\x04", 4);
    Particula* older = newer->next;
    std::free(older->data[0]);
    older->data[0] = nullptr;

    const Bytes b = cv::BuildBinOrval(f);
    const std::size_t at = 356 + 2 * 98;
    cv::ByteWriter w;
    w.PutI32(1);
    w.PutI32(9);
    w.PutI32(4);
    w.PutText("", 256);
    w.PutU8(1);
    w.PutBytes("\x01\x02\x03\x04", 4);
    w.PutU8(0);
    w.PutU8(0);  // spring block
    EXPECT_EQ(Bytes(b.begin() + at, b.end()), w.bytes());
}

TEST_F(ParticleFiles, Version7RoundTripUnderAxisPreset) {
    AX = 2, AY = 0, AZ = 1;  // a rotation of the axes: reading must undo it, not repeat it
    cv::SceneScale() = 0.5f;
    Fluido f(nullptr);
    Fill(f);
    f.type = VISCOUS;
    const std::string path = Path("round.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), cv::BuildBinOrval(f));
    EXPECT_EQ(host_.logs.back(), "\r\nSave: " + path);

    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_EQ(g.type, VISCOUS);
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.id_counter, 2);
    EXPECT_FLOAT_EQ(g.h, 0.1f);
    EXPECT_EQ(g.pressure_max, 2.0f);
    EXPECT_EQ(g.temp_min, 280.0f);
    for (const Particula *p = f.First(), *q = g.First(); p; p = p->next, q = q->next) {
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->id, p->id);
        EXPECT_FLOAT_EQ(q->position.x, p->position.x);
        EXPECT_FLOAT_EQ(q->position.z, p->position.z);
        EXPECT_FLOAT_EQ(q->velocity.x, p->velocity.x + p->force.x) << "force folds into velocity";
        EXPECT_EQ(q->force.x, 0.0f);
        EXPECT_FLOAT_EQ(q->velocity.z, p->velocity.z);
        EXPECT_EQ(q->acceleration.z, p->acceleration.z);
        EXPECT_EQ(q->uvw.z, p->uvw.z);
        EXPECT_EQ(q->flags, p->flags);
        EXPECT_EQ(q->age, p->age);
        EXPECT_EQ(q->isolation, p->isolation);
        EXPECT_EQ(q->viscosity, p->viscosity);
        EXPECT_EQ(q->density, p->density);
        EXPECT_EQ(q->pressure, p->pressure);
        EXPECT_EQ(q->mass, p->mass);
        EXPECT_EQ(q->temperature, p->temperature);
        EXPECT_EQ(q->nc, 0) << "neighbour counts are not restored";
        EXPECT_EQ(q->normal, p->normal) << "the normal a particle quad is turned by comes back";
    }
    EXPECT_EQ(g.FindParticle(2), g.First()) << "the lookup index was dropped after the creations";
}

// A frame's file is made on the kept threads, runs of the list each filling
// their records' places: for a fluid large enough to be split, any number of
// workers gives the bytes the streaming writer puts in the file.
TEST_F(ParticleFiles, RecordsMadeInRunsAreTheBytesTheWriterStreams) {
    Fluido f(nullptr);
    for (int k = 0; k < 40000; ++k) {
        Particula* p = f.CreaParticula(Vector(0.01f * (k % 97), 0.02f * (k % 89), 0.03f * k), Vector(0, -1, 0));
        p->nc = k % 50;
        p->density = 1000.0f + k;
    }
    const std::string path = Path("big.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));
    const Bytes streamed = ReadFileBytes(path);
    const int saved = num_threads;
    for (int workers : {1, 2, 3, 7}) {
        num_threads = workers;
        EXPECT_TRUE(cv::BuildBinOrval(f) == streamed) << workers << " workers";
    }
    num_threads = saved;
}

TEST_F(ParticleFiles, FileOfAnotherScaleRescalesSmoothingLength) {
    Fluido f(nullptr);
    Fill(f);
    cv::SceneScale() = 2.0f;
    const std::string path = Path("scaled.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));
    cv::SceneScale() = 1.0f;
    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_FLOAT_EQ(g.h, 0.05f);
    EXPECT_FLOAT_EQ(g.spacing, 0.05f);
    EXPECT_FLOAT_EQ(g.First()->position.x, 1.0f) << "half of the 2 written";
}

// A fluid empty when it was written with no smoothing length (an emitter
// before its first particle) wrote 0: read into a fluid, the file leaves
// the spacing the fluid had, which every later emission divides by and a
// scene file cannot hold as 0.
TEST_F(ParticleFiles, AFileWrittenWithNoSmoothingLengthLeavesTheSpacing) {
    Fluido empty(nullptr);
    empty.h = 0.0f;
    const std::string path = Path("empty.bin");
    ASSERT_TRUE(cv::SaveBinOrval(empty, path.c_str()));
    Fluido g(nullptr);
    g.h = g.spacing = 0.1f;
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.h, 0.0f);
    EXPECT_FLOAT_EQ(g.spacing, 0.1f);
}

// A hand-made file of an older version with one particle.
Bytes OldFile(int version, float scale) {
    cv::ByteWriter w;
    w.PutI32(0x00FABADA);
    w.PutText("Old", 250);
    w.PutI16(static_cast<int16_t>(version));
    w.PutF32(scale);
    w.PutI32(GAS);
    w.PutF32(1.0f);
    w.PutI32(30);
    w.PutI32(30);
    w.PutI32(1);
    w.PutF32(0.1f * scale);
    for (int i = 0; i < 9; ++i) w.PutF32(static_cast<float>(i));
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 9.8f}) w.PutF32(v);
    if (version >= 3) for (int i = 0; i < 3; ++i) w.PutF32(0.5f);  // normal
    if (version >= 4) w.PutI32(12);                                 // neighbour count
    if (version >= 5) {
        for (float v : {0.1f, 0.2f, 0.3f}) w.PutF32(v);
        w.PutU16(PF_FROZEN);
    }
    for (float v : {2.0f, 0.5f, 3.0f, 1000.0f, 7.0f, 1.25f, 350.0f}) w.PutF32(v);
    w.PutI32(41);
    w.PutI32(0);
    w.PutU8(0);
    return w.take();
}

TEST_F(ParticleFiles, OlderVersionsReadTheirOwnLayout) {
    struct Case {
        int version;
        std::size_t size;
        float position_x;  // under scene scale 1 with a stored scale 2
        bool has_uvw;
    };
    const Case cases[] = {
        {2, 320 + 68 + 5, 2.0f, false},  // version 2 multiplies by the stored scale
        {3, 320 + 80 + 5, 1.0f, false},
        {4, 320 + 84 + 5, 1.0f, false},
        {5, 320 + 98 + 5, 1.0f, true},
        {6, 320 + 98 + 5, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes bytes = OldFile(c.version, 2.0f);
        ASSERT_EQ(bytes.size(), c.size);
        const std::string path = Path("old.bin");
        WriteFileBytes(path, bytes);
        Fluido g(nullptr);
        ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
        ASSERT_EQ(g.count, 1);
        const Particula* p = g.First();
        EXPECT_EQ(g.type, GAS);
        EXPECT_FLOAT_EQ(g.h, 0.1f);
        EXPECT_EQ(g.speed_min, 3.0f) << "ranges: pressure, speed, temperature";
        EXPECT_FLOAT_EQ(p->position.x, c.position_x);
        EXPECT_EQ(p->acceleration.z, 9.8f);
        EXPECT_EQ(p->uvw.y, c.has_uvw ? 0.2f : g.First()->uvw.y);
        EXPECT_EQ(p->normal, c.version >= 3 ? Vector(0.5f, 0.5f, 0.5f) : Vector()) << "the normal, from version 3";
        EXPECT_EQ(p->flags, c.has_uvw ? PF_FROZEN : 0);
        EXPECT_EQ(p->temperature, 350.0f);
        EXPECT_EQ(p->id, 41);
        EXPECT_EQ(g.id_counter, 41);
    }
}

// What this process has read from files so far (the kernel's count).
uint64_t BytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// A file larger than the machine's memory whose channels after the records
// are well formed (a sparse file: one present byte before each 1 MiB block
// of zeros) is refused before it is read, as any file no memory holds: its
// channels would be held in memory as they are parsed.
TEST_F(ParticleFiles, AWellFormedTailNoMemoryHoldsIsRefusedUnread) {
    const uint64_t memory = uint64_t(sysconf(_SC_PAGESIZE)) * uint64_t(sysconf(_SC_PHYS_PAGES));
    const int32_t block = 1 << 20;
    const int32_t count = static_cast<int32_t>(memory / uint64_t(block) + 16);
    Fluido empty(nullptr);
    Bytes head = cv::BuildBinOrval(empty);
    head.resize(static_cast<std::size_t>(cv::ParticleHeaderSize(7)));
    for (int k = 0; k < 4; ++k) head[276 + k] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * k));
    const std::string path = Path("huge.bin");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        const uint64_t records_end = head.size() + uint64_t(count) * uint64_t(cv::ParticleRecordSize(7));
        out.seekp(static_cast<std::streamoff>(records_end));
        const int32_t channel[3] = {1, 0, block};  // one channel, its kind, its block size
        out.write(reinterpret_cast<const char*>(channel), sizeof channel);
        const uint64_t first = records_end + sizeof channel + 256;  // after the owner's name
        for (int32_t i = 0; i < count; ++i) {
            out.seekp(static_cast<std::streamoff>(first + uint64_t(i) * (uint64_t(block) + 1)));
            out.put(1);
        }
        ASSERT_TRUE(out.good());
    }
    std::filesystem::resize_file(path, (std::filesystem::file_size(path) + block));
    Fluido g(nullptr);
    const uint64_t read_before = BytesReadByThisProcess();
    EXPECT_FALSE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_LT(BytesReadByThisProcess() - read_before, uint64_t(64) << 20);
    EXPECT_EQ(g.count, 0);
    std::filesystem::remove(path);
}

TEST_F(ParticleFiles, DamagedFilesAreRefusedAndChangeNothing) {
    Fluido source(nullptr);
    Fill(source);
    const Bytes good = cv::BuildBinOrval(source);
    auto with_i32 = [&](std::size_t at, int32_t v) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
        return b;
    };
    const std::size_t channels = 356 + 2 * 98;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* log;
        std::uintmax_t grown_to = 0;  // then made this long, sparse (zeros)
    };
    const Case cases[] = {
        {"other magic", with_i32(0, 0x00FABADB), "Error particle file format "},
        {"empty file", Bytes(), "Error particle file format "},
        {"cut in the header", Bytes(good.begin(), good.begin() + 300), "Damaged particle file "},
        {"cut in the records", Bytes(good.begin(), good.begin() + 356 + 150), "Damaged particle file "},
        {"count beyond the file", with_i32(276, 1000000), "Damaged particle file "},
        {"negative count", with_i32(276, -3), "Damaged particle file "},
        {"unknown version", [&] { Bytes b = good; b[254] = 9; return b; }(), "Damaged particle file "},
        {"zero scale", with_i32(256, 0), "Damaged particle file "},
        {"channel count beyond the file", with_i32(channels, 5000), "Damaged particle file "},
        {"cut in the channel block", Bytes(good.begin(), good.begin() + channels + 2), "Damaged particle file "},
        {"bytes after the spring block", [&] { Bytes b = good; b.push_back(0); return b; }(),
         "Damaged particle file "},
        // Refused at the first field after the records, not after 4 GiB of
        // zeros were read (minutes on a farm node's disk).
        {"a sparse tail of zeros", good, "Damaged particle file ", std::uintmax_t(4) << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("damaged.bin");
        WriteFileBytes(path, c.bytes);
        if (c.grown_to) std::filesystem::resize_file(path, c.grown_to);
        Fluido g(nullptr);
        g.type = DUMBO;
        g.h = 0.3f;
        host_.logs.clear();
        const uint64_t read_before = BytesReadByThisProcess();
        EXPECT_FALSE(cv::LoadBinOrval(g, path.c_str()));
        // A file is refused before its bytes past the damage are read.
        EXPECT_LT(BytesReadByThisProcess() - read_before, uint64_t(64) << 20);
        ASSERT_EQ(host_.logs.size(), 1u);
        EXPECT_EQ(host_.logs[0], c.log + path);
        EXPECT_EQ(g.count, 0);
        EXPECT_EQ(g.First(), nullptr);
        EXPECT_EQ(g.type, DUMBO);
        EXPECT_EQ(g.h, 0.3f);
    }
    Fluido g(nullptr);
    host_.logs.clear();
    EXPECT_FALSE(cv::LoadBinOrval(g, Path("missing.bin").c_str()));
    EXPECT_EQ(host_.logs, std::vector<std::string>{"Error reading " + Path("missing.bin")});
    // A folder is no particle file: refused with the same message, not read
    // with the size that seeking to its end gives.
    const std::string folder = Path("frame00001.bin");
    std::filesystem::create_directory(folder);
    host_.logs.clear();
    EXPECT_FALSE(cv::LoadBinOrval(g, folder.c_str()));
    EXPECT_EQ(host_.logs, std::vector<std::string>{"Error reading " + folder});
}

// A spring block of megabytes (read from the file a piece at a time) comes
// back whole: the file saved again is the same bytes.
TEST_F(ParticleFiles, ATailOfMegabytesSavesBackTheSame) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    std::vector<Particula*> chain;
    for (int i = 0; i < 50000; ++i) {
        chain.push_back(f.CreaParticula(Vector(0.01f * float(i % 100), 0.01f * float(i / 100), 0), Vector()));
        for (int back : {1, 2})
            if (i >= back) ASSERT_TRUE(cv::AttachSpring(*chain[i], chain[i - back], 0.01f * back, 0.0f));
    }
    const std::string path = Path("springs_big.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));
    const Bytes saved = cv::BuildBinOrval(f);
    ASSERT_GT(saved.size() - (356 + 50000 * 98), std::size_t(1) << 20);
    Fluido g(nullptr);
    g.type = ELASTICS;
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_EQ(cv::BuildBinOrval(g), saved);
}

TEST_F(ParticleFiles, SpringsTravelByPartnerIdInTheirOrder) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    Particula* a = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* b = f.CreaParticula(Vector(1, 0, 0), Vector());
    Particula* c = f.CreaParticula(Vector(0, 1, 0), Vector());
    ASSERT_TRUE(cv::AttachSpring(*c, a, 0.5f, 0.0f));
    ASSERT_TRUE(cv::AttachSpring(*c, b, 0.75f, 0.125f));  // c's list: b, a
    const Bytes bytes = cv::BuildBinOrval(f);
    const std::size_t springs = bytes.size() - (1 + 3 * 4 + 2 * 12);
    cv::ByteWriter w;
    w.PutU8(1);
    w.PutI32(2);  // c (newest), then b, then a
    for (auto [rest, plastic, id] : {std::tuple{0.75f, 0.125f, 2}, std::tuple{0.5f, 0.0f, 1}}) {
        w.PutF32(rest);
        w.PutF32(plastic);
        w.PutI32(id);
    }
    w.PutI32(0);
    w.PutI32(0);
    EXPECT_EQ(Bytes(bytes.begin() + springs, bytes.end()), w.bytes());
    // The spring channel's block is an address in memory and zeros in the file.
    const std::size_t block = 356 + 3 * 98 + 4 + 4 + 4 + 256;
    EXPECT_EQ(bytes[block], 1);
    EXPECT_EQ(I32At(bytes, block + 1), 0);

    const std::string path = Path("springs.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));
    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    const Particula* gc = g.First();
    ASSERT_NE(cv::FirstSpring(*gc), nullptr);
    EXPECT_EQ(cv::FirstSpring(*gc)->partner->id, 2);
    EXPECT_EQ(cv::FirstSpring(*gc)->plastic_offset, 0.125f);
    EXPECT_EQ(cv::FirstSpring(*gc)->next->partner->id, 1);
    EXPECT_EQ(cv::BuildBinOrval(g), bytes) << "save, load, save gives the same bytes";
}

// Read into a fluid that holds particles already: the records whose ids a
// held particle carries get ids the fluid has not given, and the springs
// read go to those particles; the held particles keep theirs.
TEST_F(ParticleFiles, AFileReadOverHeldParticlesGivesTheirIdsAnew) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    Particula* a = f.CreaParticula(Vector(0, 0, 0), Vector());
    Particula* b = f.CreaParticula(Vector(1, 0, 0), Vector());
    ASSERT_TRUE(cv::AttachSpring(*b, a, 0.5f, 0.0f));
    const std::string path = Path("over.bin");
    ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));

    Fluido g(nullptr);
    g.type = ELASTICS;
    Particula* held[3];
    for (Particula*& p : held) p = g.CreaParticula(Vector(5, 0, 0), Vector());
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    ASSERT_EQ(g.count, 5);
    std::set<int32_t> ids;
    for (const Particula* p = g.First(); p; p = p->next) EXPECT_TRUE(ids.insert(p->id).second) << p->id;
    EXPECT_EQ(held[0]->id, 1);
    EXPECT_EQ(held[2]->id, 3);
    // The two read (the newest first): b, then a, past the ids held.
    const Particula* rb = g.First();
    const Particula* ra = rb->next;
    EXPECT_EQ(rb->position.x, 1.0f);
    EXPECT_GT(rb->id, 3);
    EXPECT_GT(ra->id, 3);
    ASSERT_NE(cv::FirstSpring(*rb), nullptr);
    EXPECT_EQ(cv::FirstSpring(*rb)->partner, ra);
    EXPECT_EQ(g.id_counter, std::max(rb->id, ra->id));
    // Read into an empty fluid, a file keeps its ids.
    Fluido e(nullptr);
    ASSERT_TRUE(cv::LoadBinOrval(e, path.c_str()));
    EXPECT_EQ(e.First()->id, 2);
    EXPECT_EQ(e.First()->next->id, 1);
}

// Ids a file cannot keep: an id its records repeat (the N-Binary Loader's
// own files merge sequences numbered alike), the id -1 (no particle, to the
// fibres and to the lookup), one a held particle carries, and ids at the top
// of the 32-bit range, past which no id follows. Read into an empty fluid
// and into one holding particles, every particle ends with an id of its
// own, positive past the held ones, the springs read tie the particles
// their file tied, and particles made afterwards get ids no particle
// carries.
TEST_F(ParticleFiles, IdsAFileCannotKeepAreGivenAnew) {
    constexpr int32_t kTop = 2147483647;
    struct Case {
        const char* what;
        std::vector<int32_t> file_ids;  // oldest first, as made
        std::vector<int32_t> held_ids;
    };
    const Case cases[] = {
        {"a repeated id, empty fluid", {4, 4, 9, 4}, {}},
        {"a repeated id, over held particles", {4, 4, 9, 4}, {1, 2, 4}},
        {"the id -1 (4294967295)", {-1, 3, -1}, {}},
        {"the top ids, empty fluid", {kTop, kTop - 1, 7}, {}},
        {"the top ids over the top held", {kTop, 2, kTop - 1}, {kTop, 1, 2}},
        {"every record a held top id", {kTop, kTop - 1}, {kTop - 1, kTop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A chain: each particle tied to the one made before it.
        Fluido f(nullptr);
        f.type = ELASTICS;
        std::vector<Particula*> made;
        for (std::size_t i = 0; i < c.file_ids.size(); ++i) {
            made.push_back(f.CreaParticula(Vector(float(i), 0, 0), Vector()));
            if (i > 0) ASSERT_TRUE(cv::AttachSpring(*made[i], made[i - 1], 1.0f, 0.0f));
        }
        for (std::size_t i = 0; i < made.size(); ++i) made[i]->id = c.file_ids[i];
        const std::string path = Path("ids.bin");
        ASSERT_TRUE(cv::SaveBinOrval(f, path.c_str()));

        Fluido g(nullptr);
        g.type = ELASTICS;
        std::vector<Particula*> held;
        for (int32_t id : c.held_ids) {
            held.push_back(g.CreaParticula(Vector(-5, 0, 0), Vector()));
            held.back()->id = id;
            g.id_counter = std::max(g.id_counter, id);
        }
        ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
        ASSERT_EQ(g.count, int32_t(c.file_ids.size() + c.held_ids.size()));
        for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->id, c.held_ids[i]);
        // Three more, as an emitter makes them after the read.
        for (int k = 0; k < 3; ++k) ASSERT_NE(g.CreaParticula(Vector(9, 9, 9), Vector()), nullptr);
        std::set<int32_t> ids;
        for (const Particula* p = g.First(); p; p = p->next) {
            EXPECT_TRUE(ids.insert(p->id).second) << "id " << p->id << " carried twice";
            EXPECT_GT(p->id, 0);
        }
        // The particles read, by their place: each tied to the one before,
        // or, where the file names a repeated id, to the particle that kept
        // it: the first of the file's records (the newest) carrying it.
        std::vector<const Particula*> read(c.file_ids.size(), nullptr);
        for (const Particula* p = g.First(); p; p = p->next)
            if (p->position.y == 0 && p->position.x >= 0 && p->position.x < float(read.size()))
                read[std::size_t(p->position.x)] = p;
        for (std::size_t i = 0; i < read.size(); ++i) {
            ASSERT_NE(read[i], nullptr) << i;
            const Muelle* spring = cv::FirstSpring(*read[i]);
            if (i == 0) {
                EXPECT_EQ(spring, nullptr);
                continue;
            }
            std::size_t keeper = i - 1;
            for (std::size_t j = 0; j < c.file_ids.size(); ++j)
                if (c.file_ids[j] == c.file_ids[i - 1]) keeper = j;
            if (!spring) {
                ADD_FAILURE() << "particle " << i << " lost its spring";
                continue;
            }
            EXPECT_EQ(spring->partner, read[keeper]) << i;
        }
        // Saved and read again into an empty fluid, it keeps every id.
        ASSERT_TRUE(cv::SaveBinOrval(g, path.c_str()));
        Fluido again(nullptr);
        again.type = ELASTICS;
        ASSERT_TRUE(cv::LoadBinOrval(again, path.c_str()));
        EXPECT_EQ(cv::BuildBinOrval(again), cv::BuildBinOrval(g));
    }
}

TEST_F(ParticleFiles, SpringsToMissingPartnersAreDropped) {
    Fluido f(nullptr);
    f.type = ELASTICS;
    Particula* a = f.CreaParticula(Vector(), Vector());
    Particula* b = f.CreaParticula(Vector(1, 0, 0), Vector());
    ASSERT_TRUE(cv::AttachSpring(*b, a, 1.0f, 0.0f));
    Bytes bytes = cv::BuildBinOrval(f);
    // b's one spring names partner 1; make it name 77, which no particle has.
    const std::size_t partner = bytes.size() - 4 - 4;
    ASSERT_EQ(I32At(bytes, partner), 1);
    bytes[partner] = 77;
    const std::string path = Path("partner.bin");
    WriteFileBytes(path, bytes);
    Fluido g(nullptr);
    ASSERT_TRUE(cv::LoadBinOrval(g, path.c_str()));
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(cv::FirstSpring(*g.First()), nullptr);
}

TEST_F(ParticleFiles, AsciiTable) {
    Fluido f(nullptr);
    Fill(f);
    AX = 1, AY = 0, AZ = 2;
    cv::SceneScale() = 4.0f;  // the table is not scaled
    const std::string path = Path("table.asc");
    ASSERT_TRUE(cv::SaveAscii(f, path.c_str()));
    EXPECT_EQ(fluid_test::ReadFileText(path),
              "#Corvane Particle data file v.1.0\n"
              "#[id] [x] [y] [z] [vx] [vy] [vz] [radius] [density] [pressure]\n"
              "frame 15\n"
              "particles 2\n"
              "max.particles 2\n"
              "2 2.000 2.000 3.000 -0.500 1.000 0.250 0.100 1000.000 12.500\n"
              "1 2.000 1.000 3.000 -0.500 1.000 0.000 0.100 999.000 12.500\n");
    EXPECT_FALSE(cv::SaveAscii(f, Path("no/such/folder.asc").c_str()));
    EXPECT_EQ(host_.boxes.back(), "Corvane: File write error: " + Path("no/such/folder.asc"));
}

TEST_F(ParticleFiles, PdcIsBigEndianWithTenAttributes) {
    Fluido f(nullptr);
    Particula* p = f.CreaParticula(Vector(2, 4, 6), Vector(1, 0, 0));
    p->acceleration = Vector(1, 2, 3);
    p->mass = 0.5f;
    AX = 2, AY = 1, AZ = 0;
    cv::SceneScale() = 2.0f;
    const Bytes b = cv::BuildPDC(f);
    const Bytes head = {'P', 'D', 'C', ' ', 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10};
    ASSERT_GE(b.size(), head.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 28), head);
    cv::ByteReader r(b.data() + 28, b.size() - 28);
    std::vector<std::string> names;
    std::vector<double> first_values;
    for (int k = 0; k < 10; ++k) {
        int32_t length = 0, type = 0;
        ASSERT_TRUE(r.GetI32BE(length));
        std::string name(static_cast<std::size_t>(length), '\0');
        ASSERT_TRUE(r.GetBytes(name.data(), name.size()));
        ASSERT_TRUE(r.GetI32BE(type));
        EXPECT_EQ(type, k < 5 ? 5 : 3) << name;
        names.push_back(name);
        for (int c = 0; c < (k < 5 ? 3 : 1); ++c) {
            double v = 0;
            ASSERT_TRUE(r.GetF64BE(v));
            first_values.push_back(v);
        }
    }
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(names, (std::vector<std::string>{"Position", "Velocity", "cvForce", "cvNormalVector", "cvUVW",
                                               "cvViscosity", "cvDensity", "cvPressure", "cvMass",
                                               "cvTemperature"}));
    EXPECT_EQ(first_values[0], 1.0) << "position / scale in x, y, z order";
    EXPECT_EQ(first_values[2], 3.0);
    EXPECT_EQ(first_values[3], 0.5);
    EXPECT_EQ(first_values[6], 3.0) << "acceleration in file axes";
    EXPECT_EQ(first_values[8], 1.0);
    EXPECT_EQ(first_values[18], 0.5) << "mass";
}

TEST_F(ParticleFiles, LightwavePointsAndSurfaceChunks) {
    for (const char* name : {"Drops", "Rain"}) {
        SCOPED_TRACE(name);
        Fluido f(nullptr);
        std::snprintf(f.emitter_name, sizeof f.emitter_name, "%s", name);
        f.CreaParticula(Vector(1, 2, 3), Vector());
        f.CreaParticula(Vector(4, 5, 6), Vector());
        cv::SceneScale() = 3.0f;  // Lightwave points are never scaled
        Bytes b;
        ASSERT_TRUE(cv::BuildLWO(f, b));
        const std::size_t padded = std::strlen(name) % 2 ? std::strlen(name) + 1 : std::strlen(name) + 2;
        cv::ByteWriter w;
        w.PutBytes("FORM", 4);
        w.PutI32BE(static_cast<int32_t>(4 + 8 + 24 + 8 + padded + 8 + 12 + 8 + padded + 36));
        w.PutBytes("LWOBPNTS", 8);
        w.PutI32BE(24);
        for (float v : {4.0f, 5.0f, 6.0f, 1.0f, 2.0f, 3.0f}) w.PutF32BE(v);
        w.PutBytes("SRFS", 4);
        w.PutI32BE(static_cast<int32_t>(padded));
        w.PutText(name, padded);
        w.PutBytes("POLS", 4);
        w.PutI32BE(12);
        for (uint16_t i : {0, 1}) {
            w.PutU16BE(1);
            w.PutU16BE(i);
            w.PutU16BE(1);
        }
        w.PutBytes("SURF", 4);
        w.PutI32BE(static_cast<int32_t>(padded + 36));
        w.PutText(name, padded);
        const uint8_t surface[] = {'C', 'O', 'L', 'R', 0, 4, 200, 200, 200, 0, 'F', 'L', 'A', 'G', 0, 2, 0, 0,
                                   'D', 'I', 'F', 'F', 0, 2, 1,   0,   'V', 'D', 'I', 'F', 0, 4, 0x3F, 0x80, 0, 0};
        w.PutBytes(surface, sizeof surface);
        EXPECT_EQ(b, w.bytes());
    }
}

TEST_F(ParticleFiles, LightwaveFixedCountPadsWithEmitterPositionAndIndicesStay16Bit) {
    Fluido f(nullptr);
    f.CreaParticula(Vector(1, 1, 1), Vector());
    f.fixed_points = 3;
    Bytes b;
    ASSERT_TRUE(cv::BuildLWO(f, b));
    cv::ByteReader r(b.data() + 16, 4 + 36);
    int32_t size = 0;
    r.GetI32BE(size);
    EXPECT_EQ(size, 36) << "three points";
    float points[9] = {};
    for (float& v : points) r.GetF32BE(v);
    EXPECT_EQ(points[0], 1.0f);
    EXPECT_EQ(points[3], 0.0f) << "then the emitter's position (the origin without one)";
    EXPECT_EQ(points[8], 0.0f);
    const std::string path = Path("fixed.lwo");
    f.CreaParticula(Vector(), Vector());
    f.CreaParticula(Vector(), Vector());
    f.CreaParticula(Vector(), Vector());  // id 4 > 3
    ASSERT_TRUE(cv::SaveLWO(f, path.c_str()));
    EXPECT_EQ(host_.logs.back(), " Not enough particles in the first LWO to represent this fluid");
    const Bytes saved = ReadFileBytes(path);
    ASSERT_GT(saved.size(), 20u);
    EXPECT_EQ(saved[19], 36) << "the fixed count is honoured: the first three particles only";

    f.fixed_points = 65537;
    EXPECT_FALSE(cv::BuildLWO(f, b));
    host_.boxes.clear();
    EXPECT_FALSE(cv::SaveLWO(f, Path("big.lwo").c_str()));
    EXPECT_EQ(host_.boxes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Path("big.lwo")));
    f.fixed_points = 65536;
    EXPECT_TRUE(cv::BuildLWO(f, b)) << "indices 0 to 65535 fit";
}

TEST_F(ParticleFiles, FileNamesStayInsideTheParticlesFolder) {
    Fluido f(nullptr);
    std::snprintf(f.file_prefix, sizeof f.file_prefix, "%s", "../../etc/evil");
    f.file_frame_offset = 100;
    EXPECT_EQ(cv::ParticleFilePath(f, "/proj", 7, ".bin", true), "/proj/particles/.._.._etc_evil00107.bin");
    EXPECT_EQ(cv::ParticleFilePath(f, "/proj/", 7, ".bin", false), "/proj/particles/.._.._etc_evil00007.bin");
    std::snprintf(f.file_prefix, sizeof f.file_prefix, "%s", "..");
    EXPECT_EQ(cv::ParticleFilePath(f, "/proj", 3, ".lwo", false), "/proj/particles/__003.lwo");
    std::snprintf(f.file_prefix, sizeof f.file_prefix, "%s", "Water\x01");
    EXPECT_EQ(cv::ParticleFilePath(f, "/proj", 3, ".asc", false), "/proj/particles/Water_00003.asc");
}

TEST_F(ParticleFiles, TheOutputFolderFromASceneStaysInsideTheProject) {
    const struct {
        const char* folder;
        const char* used;
    } cases[] = {
        {"", "/proj"},           {"/proj/out", "/proj/out"}, {"out", "/proj/out"},  {"out/../b", "/proj/b"},
        {"/elsewhere", "/proj"}, {"../x", "/proj"},          {"/proj/../etc", "/proj"}, {"/proj2", "/proj"},
        {"/", "/proj"},
    };
    Fluido f(nullptr);
    std::snprintf(f.file_prefix, sizeof f.file_prefix, "%s", "w");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::snprintf(f.output_folder, sizeof f.output_folder, "%s", c.folder);
        EXPECT_EQ(cv::ParticleFilePath(f, "/proj", 1, ".bin", false), std::string(c.used) + "/particles/w00001.bin");
    }
}

}  // namespace
