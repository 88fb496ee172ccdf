// The particle sequence loaders play written particle sequences back: which
// file a frame plays, in-between frames, release, the node's transform, the
// slots of the N-Binary Loader, and their records.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chunkfile/le_io.h"
#include "cvmath/random.h"
#include "emitters_fixture.h"
#include "fluid/particle_files.h"
#include "fluid/run_control.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace emtest {
namespace {

namespace fs = std::filesystem;

constexpr int kSequence = 103, kFileCount = 104, kOutput = 121, kSubdivisions = 122, kMode = 149, kReverse = 150,
              kRelease = 151, kResetXform = 153, kLoadSeq = 157, kRemoveSeq = 158, kLoadParticles = 586,
              kFrameOffset = 1018;

class Loaders : public EmittersTest {
 protected:
  void SetUp() override {
    EmittersTest::SetUp();
    folder_ = fs::temp_directory_path() /
              ("corvane_seq_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    frame = 0;
    rflags = 0;
  }
  void TearDown() override {
    EmittersTest::TearDown();
    fs::remove_all(folder_);
    frame = 0;
  }

  std::string Prefix(const char* name) const { return (folder_ / name).string(); }

  // File i of a sequence holds i + 1 particles with ids 100 + j at x = i
  // (z = j), the velocity telling the file apart too.
  // The files are written from a Circle emitter's fluid, as a run writes
  // them: with the emitter's transform.
  void WriteSequence(const char* name, int files, float h = 0.1f, float y = 0.0f) {
    Creador* source = Make(kCircle);
    Fluido& f = *source->fluid;
    for (int i = 0; i < files; ++i) {
      f.RemoveALLParticles();
      f.h = h;
      for (int j = 0; j <= i; ++j) {
        Particula* p = f.CreaParticula(Vector(static_cast<float>(i), y, static_cast<float>(j)),
                                       Vector(0.5f * i, 1.0f, -2.0f));
        p->id = 100 + j;
      }
      char file[64];
      std::snprintf(file, sizeof file, "%05d.bin", i);
      ASSERT_TRUE(cv::SaveBinOrval(f, (Prefix(name) + file).c_str()));
    }
  }

  void Int(Creador* e, int item, int32_t value) { EXPECT_TRUE(e->descriptor->param_callback(item, &value, e)); }
  void Press(Creador* e, int item) { EXPECT_TRUE(e->descriptor->param_callback(item, nullptr, e)); }
  // The user picks the first file of a sequence.
  void Pick(Creador* e, int item, const std::string& file) {
    host_.picked = file;
    Press(e, item);
    host_.picked.clear();
  }

  Creador* MakeBinary(const char* name, int files) {
    WriteSequence(name, files);
    Creador* e = Make(kBinaryLoader);
    Pick(e, kSequence, Prefix(name) + "00000.bin");
    return e;
  }

  // The file the fluid holds: the x of its particles; -1 when empty.
  static int FileInFluid(const Creador* e) {
    const Particula* p = e->fluid->First();
    return p ? static_cast<int>(std::lround(p->position.x)) : -1;
  }

  // Goes to frame `at` (the frame-set message).
  static int Show(Creador* e, int at) {
    frame = at;
    e->Notify(NM_FRAME_SET, nullptr);
    return FileInFluid(e);
  }
  // Plays `at` through the run's step (the frame has just changed).
  static int Play(Creador* e, int at) {
    frame = at;
    e->Crea();
    return FileInFluid(e);
  }

  fs::path folder_;
};

TEST_F(Loaders, PickingASequenceSetsThePrefixAndCountsItsFiles) {
  Creador* e = MakeBinary("drop", 10);
  EXPECT_STREQ(&Item<char>(e, kSequence), Prefix("drop").c_str());
  EXPECT_EQ(Item<int32_t>(e, kFileCount), 10);
  EXPECT_EQ(host_.dialog_kinds, std::vector<int>{11});
  // The pick loads the current frame's file at once.
  EXPECT_EQ(FileInFluid(e), 0);
  EXPECT_EQ(e->fluid->count, 1);
  EXPECT_EQ(e->flags, 0x25u);
  // A cancelled dialog changes nothing.
  Press(e, kSequence);
  EXPECT_STREQ(&Item<char>(e, kSequence), Prefix("drop").c_str());
}

TEST_F(Loaders, EachModeMapsTheFrameToItsFile) {
  struct Case {
    int mode;
    bool reverse;
    int offset, frame;
    int file;  // -1: no such file
  };
  const Case cases[] = {
      {0, false, 0, 3, 3},   {0, false, 0, 12, -1}, {2, false, 0, 23, 3}, {3, false, 0, 23, 5},
      {3, false, 0, 12, 6},  {0, true, 0, 3, 6},    {0, false, 5, 5, 0},  {0, false, 5, 4, -1},
      {2, true, 0, 13, 6},   {3, false, 0, 9, 9},   {1, false, 0, 4, 4},
  };
  Creador* e = MakeBinary("seq", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reverse " << c.reverse << " offset " << c.offset
                                    << " frame " << c.frame);
    Int(e, kMode, c.mode);
    SetCheck(e, kReverse, c.reverse);
    Int(e, kFrameOffset, c.offset);
    EXPECT_EQ(Show(e, c.frame), c.file);
    if (c.file >= 0) {
      EXPECT_EQ(e->fluid->count, c.file + 1);
    }
  }
}

TEST_F(Loaders, AMissingFileEmptiesOnlyInNormalMode) {
  Creador* e = MakeBinary("seq", 4);
  EXPECT_EQ(Play(e, 2), 2);
  EXPECT_EQ(Play(e, 7), -1);
  Int(e, kMode, 1);  // Hold
  EXPECT_EQ(Play(e, 3), 3);
  EXPECT_EQ(Play(e, 9), 3);
  EXPECT_EQ(e->fluid->count, 4);
}

TEST_F(Loaders, APlayedSequenceReplaysEveryParticleExactly) {
  // Three frames of a small splash, written as a simulation writes them.
  std::vector<std::vector<std::tuple<int, Vector, Vector>>> frames(3);
  RandomSeed(7);
  Creador* source = Make(kCircle);
  Fluido& f = *source->fluid;
  for (int i = 0; i < 3; ++i) {
    f.RemoveALLParticles();
    f.h = 0.05f;
    for (int j = 0; j < 40; ++j) {
      const Vector p(RandomSigned(), RandomUnit() * 3.0f, RandomSigned() * 0.25f);
      const Vector v(RandomSigned() * 4.0f, -9.81f * i, RandomSigned());
      Particula* q = f.CreaParticula(p, v);
      q->id = 7 * j + i;
      frames[i].emplace_back(q->id, p, v);
    }
    char file[32];
    std::snprintf(file, sizeof file, "%05d.bin", i);
    ASSERT_TRUE(cv::SaveBinOrval(f, (Prefix("splash") + file).c_str()));
  }
  Creador* e = Make(kBinaryLoader);
  Pick(e, kSequence, Prefix("splash") + "00000.bin");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Play(e, i);
    ASSERT_EQ(e->fluid->count, 40);
    for (const auto& [id, p, v] : frames[i]) {
      const Particula* q = e->fluid->FindParticle(id);
      ASSERT_NE(q, nullptr) << id;
      EXPECT_EQ(q->position, p);
      EXPECT_EQ(q->velocity, v);
    }
    // The fluid takes the file's particle spacing as its resolution.
    EXPECT_NEAR(e->fluid->resolution, 1.0 / (0.05 * 0.05 * 0.05), 1.0);
  }
  // Consecutive steps of one frame do not load again.
  e->fluid->First()->position = Vector(9, 9, 9);
  e->Crea();
  EXPECT_EQ(e->fluid->First()->position, Vector(9, 9, 9));
}

TEST_F(Loaders, InBetweenFramesMoveTowardTheNextFileAndAreWrittenOut) {
  Creador* e = MakeBinary("seq", 6);
  Int(e, kSubdivisions, 1);
  host_.picked = Prefix("out") + ".bin";
  Press(e, kOutput);
  EXPECT_STREQ(&Item<char>(e, kOutput), Prefix("out").c_str());
  // Frame 4 plays file 2 (and file 3 waits in the next fluid).
  frame = 4;
  e->Notify(NM_FRAME_SET, nullptr);
  EXPECT_EQ(FileInFluid(e), 2);
  // Frame 5 lies halfway to file 3: partners by id (100..102) move, x 2 -> 2.5.
  frame = 5;
  e->Notify(NM_FRAME_SET, nullptr);
  ASSERT_EQ(e->fluid->count, 3);
  for (const Particula* p = e->fluid->First(); p; p = p->next) EXPECT_FLOAT_EQ(p->position.x, 2.5f);
  // Every frame went out as a file of the output sequence.
  for (int f : {4, 5}) {
    char file[32];
    std::snprintf(file, sizeof file, "%05d.bin", f);
    Fluido back(nullptr);
    ASSERT_TRUE(back.LoadBinOrval((Prefix("out") + file).c_str())) << f;
    EXPECT_FLOAT_EQ(back.First()->position.x, f == 4 ? 2.0f : 2.5f);
  }
}

TEST_F(Loaders, InBetweenFramesAreMeasuredFromTheFileNotFromThePreviousInBetween) {
  Creador* e = MakeBinary("seq", 6);
  Int(e, kSubdivisions, 2);
  for (int f = 3; f <= 5; ++f) {
    frame = f;
    e->Notify(NM_FRAME_SET, nullptr);
  }
  // Frame 5 is two thirds of the way from file 1 to file 2.
  for (const Particula* p = e->fluid->First(); p; p = p->next)
    if (p->id != 102) {
      EXPECT_NEAR(p->position.x, 1.0f + 2.0f / 3.0f, 1e-5f);
    }
}

TEST_F(Loaders, FromTheReleaseFrameTheFluidTakesOver) {
  Creador* e = MakeBinary("seq", 30);
  Int(e, kRelease, 20);
  EXPECT_EQ(Play(e, 19), 19);
  EXPECT_EQ(e->flags & 5u, 5u);
  EXPECT_EQ(Play(e, 20), 19);
  EXPECT_EQ(e->flags & 5u, 0u);
  EXPECT_EQ(Play(e, 25), 19);
}

TEST_F(Loaders, MovingTheNodeCarriesEveryLaterLoad) {
  Creador* e = MakeBinary("seq", 3);
  ASSERT_TRUE(e->Move(Vector(0.0f, 2.0f, 0.0f)));
  EXPECT_EQ(Play(e, 1), 1);
  for (const Particula* p = e->fluid->First(); p; p = p->next) EXPECT_FLOAT_EQ(p->position.y, 2.0f);
  Press(e, kResetXform);
  for (const Particula* p = e->fluid->First(); p; p = p->next) EXPECT_FLOAT_EQ(p->position.y, 0.0f);
}

// A loader with a pivot of its own (a scene file can give one), of either
// class, stays where it stands through every load, and a move after loads
// carries the particles by the move alone: each load read its position back
// as its matrix's origin and the next composed it as where the matrix puts
// the pivot, so the node walked off by its pivot at every frame played,
// and a move took that walk into the particles' transform.
TEST_F(Loaders, APivotedLoaderStaysWhereItStandsThroughEveryLoad) {
  WriteSequence("seq", 5);
  for (const int kind : {kBinaryLoader, kNBinaryLoader}) {
    SCOPED_TRACE(kind == kBinaryLoader ? "Binary Loader" : "N-Binary Loader");
    Creador* e = Make(kind);
    Pick(e, kind == kBinaryLoader ? kSequence : kLoadSeq, Prefix("seq") + "00000.bin");
    e->pivot = Vector(0.5f, 0.25f, 0.0f);
    e->UpdateStaticMatrix();
    const Matrix stands = e->world;
    for (int at = 1; at <= 3; ++at) ASSERT_EQ(Play(e, at), at);
    const Matrix composed = e->GimmeMatrix();
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(composed.e[i], stands.e[i], 1e-5f) << "its matrix composed again, element " << i;
      EXPECT_NEAR(e->world.e[i], stands.e[i], 1e-5f) << "its world matrix, element " << i;
    }
    ASSERT_TRUE(e->Move(Vector(0.0f, 2.0f, 0.0f)));
    ASSERT_EQ(Play(e, 4), 4);
    for (const Particula* p = e->fluid->First(); p; p = p->next) {
      EXPECT_NEAR(p->position.x, 4.0f, 1e-5f);
      EXPECT_NEAR(p->position.y, 2.0f, 1e-5f);
    }
  }
}

TEST_F(Loaders, LoadingWithoutAPathOrFromAnUnreadableFileIsReported) {
  Creador* e = Make(kBinaryLoader);
  Press(e, kLoadParticles);
  EXPECT_EQ(host_.logs.back(), " You did not set the path for bin files");
  const std::string bad = Prefix("bad") + "00000.bin";
  std::ofstream(bad) << "not particles";
  Pick(e, kSequence, bad);
  EXPECT_EQ(host_.logs.back(), " Error loading " + bad);
}

// ---------------------------------------------------------------- N-Binary

TEST_F(Loaders, NBinaryPlaysEverySequenceIntoOneFluid) {
  WriteSequence("drop", 4, 0.1f, 0.0f);
  WriteSequence("wave", 4, 0.2f, 5.0f);
  Creador* e = Make(kNBinaryLoader);
  Pick(e, kLoadSeq, Prefix("drop") + "00012.bin");
  Pick(e, kLoadSeq, Prefix("wave") + "00000.bin");
  EXPECT_EQ(Item<int32_t>(e, kFileCount), 4);
  EXPECT_EQ(e->flags, 0x85u);
  // The list names the slots by file name.
  e->SetParameterBlock();
  const ParamItem* list = e->descriptor->param_block->Item(0);
  EXPECT_STREQ(list->list[0].label, "drop");
  EXPECT_STREQ(list->list[1].label, "wave");
  EXPECT_STREQ(list->list[2].label, "Empty");
  EXPECT_EQ(Item<int32_t>(e, kSequence), 1);

  frame = 2;
  e->Notify(NM_FRAME_SET, nullptr);
  ASSERT_EQ(e->fluid->count, 6);
  int high = 0;
  for (const Particula* p = e->fluid->First(); p; p = p->next) {
    EXPECT_FLOAT_EQ(p->position.x, 2.0f);
    high += p->position.y == 5.0f;
  }
  EXPECT_EQ(high, 3);
  EXPECT_NEAR(e->fluid->resolution, 1000.0 + 125.0, 0.1);
}

TEST_F(Loaders, NBinaryRefusesAnotherLengthAndA21stSequence) {
  WriteSequence("a", 4);
  WriteSequence("b", 5);
  Creador* e = Make(kNBinaryLoader);
  Pick(e, kLoadSeq, Prefix("a") + "00000.bin");
  Pick(e, kLoadSeq, Prefix("b") + "00000.bin");
  EXPECT_EQ(host_.boxes.back(), "Number of files is different from the other sequences. Load aborted.");
  EXPECT_EQ(host_.captions.back(), "Corvane");
  for (int i = 1; i < 20; ++i) Pick(e, kLoadSeq, Prefix("a") + "00000.bin");
  EXPECT_EQ(host_.boxes.size(), 1u);
  Pick(e, kLoadSeq, Prefix("a") + "00000.bin");
  EXPECT_EQ(host_.boxes.back(), "Maximum number of BIN sequences reached");
}

TEST_F(Loaders, NBinaryRemovalKeepsTheStoredListWhole) {
  WriteSequence("a", 3, 0.1f, 0.0f);
  WriteSequence("b", 3, 0.1f, 1.0f);
  WriteSequence("c", 3, 0.1f, 2.0f);
  Creador* e = Make(kNBinaryLoader);
  for (const char* s : {"a", "b", "c"}) Pick(e, kLoadSeq, Prefix(s) + "00000.bin");
  Int(e, kSequence, 1);
  Press(e, kRemoveSeq);
  // Removing an already empty slot changes nothing.
  Int(e, kSequence, 7);
  Press(e, kRemoveSeq);
  Creador* back = Make(kNBinaryLoader);
  LoadBytes(SaveBytes(e), back, kWorkspaceVersion);
  back->SetParameterBlock();
  const ParamItem* list = back->descriptor->param_block->Item(0);
  EXPECT_STREQ(list->list[0].label, "a");
  EXPECT_STREQ(list->list[1].label, "c");
  EXPECT_STREQ(list->list[2].label, "Empty");
  EXPECT_EQ(Item<int32_t>(back, kFileCount), 3);
  // Removing the last one forgets the file count.
  for (int i = 0; i < 2; ++i) {
    Int(e, kSequence, 0);
    Press(e, kRemoveSeq);
  }
  EXPECT_EQ(Item<int32_t>(e, kFileCount), 0);
  EXPECT_EQ(e->fluid->count, 0);
}

// ----------------------------------------------------------------- records

std::vector<uint8_t> OwnPart(EmittersTest& t, Creador* e, std::vector<uint8_t> all, std::vector<uint8_t> base) {
  (void)t;
  (void)e;
  EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin()));
  return std::vector<uint8_t>(all.begin() + static_cast<long>(base.size()), all.end());
}

void PutPath(cv::ByteWriter& w, const std::string& path) { w.PutText(path.c_str(), 256); }

void PutMatrixOf(cv::ByteWriter& w, const Matrix& m) {
  for (float v : m.e) w.PutF32(v);
}

// What a loader holds follows its record in a chunk of its own: the index
// loaded last, the transform its particles were placed with, the particle
// count and the last id given, then each particle whole (110 bytes).
constexpr size_t kHeldParticleSize = 8 * 4 + 6 * 12 + 4 + 2;
void PutHeldHead(cv::ByteWriter& w, int32_t last_loaded, const Matrix& placed, int32_t count, int32_t last_id) {
  w.PutU32(0xFABADAF3u);
  w.PutU32(static_cast<uint32_t>(4 + 64 + 8 + count * kHeldParticleSize));
  w.PutI32(last_loaded);
  PutMatrixOf(w, placed);
  w.PutI32(count);
  w.PutI32(last_id);
}

TEST_F(Loaders, OffsetsAndCountsFromADamagedRecordNeverOverflow) {
  Creador* e = MakeBinary("seq", 3);
  Int(e, kFrameOffset, 77);
  const std::vector<uint8_t> bytes = SaveBytes(e);
  const uint8_t fields[8] = {77, 0, 0, 0, 3, 0, 0, 0};  // Frame Offset, Number of files
  const auto at = std::search(bytes.begin(), bytes.end(), fields, fields + 8) - bytes.begin();
  ASSERT_LT(static_cast<size_t>(at), bytes.size());
  struct Case {
    int32_t offset, count;
    int mode, frame;
  } cases[] = {{INT32_MIN, 3, 0, 5}, {INT32_MAX, 3, 0, -5}, {0, INT32_MAX, 3, 2}, {0, INT32_MAX, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.count << " mode " << c.mode);
    std::vector<uint8_t> damaged = bytes;
    for (int i = 0; i < 4; ++i) {
      damaged[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.offset) >> (8 * i));
      damaged[at + 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.count) >> (8 * i));
    }
    Creador* back = Make(kBinaryLoader);
    LoadBytes(damaged, back, kWorkspaceVersion);
    Int(back, kMode, c.mode);
    SetCheck(back, kReverse, true);
    EXPECT_LT(Show(back, c.frame), 0);  // no such file, and no overflow on the way
  }
}

TEST_F(Loaders, AnOutputSequenceFromASceneStaysInsideTheProject) {
  const std::string saved_dir = scene_dir;
  std::snprintf(scene_dir, sizeof scene_dir, "%s", (folder_ / "project").string().c_str());
  struct Case {
    std::string output;
    bool kept;
  } cases[] = {{(folder_ / "project" / "out" / "seq").string(), true},
               {(folder_ / "project" / ".." / "seq").string(), false},
               {(folder_ / "elsewhere" / "seq").string(), false}};
  auto holds = [](const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Creador* e = Make(kBinaryLoader);
    Pick(e, kOutput, c.output + "00000.bin");  // the user may pick any file in the program
    // Stored relative to the project when it lies in it (so a copied project
    // writes into itself), else whole (its folder maybe without "..").
    const std::vector<uint8_t> bytes = SaveBytes(e);
    const std::string outside = fs::weakly_canonical(fs::path(c.output)).string();
    if (c.kept)
      ASSERT_TRUE(holds(bytes, std::string("out/seq")) && !holds(bytes, c.output));
    else
      ASSERT_TRUE(holds(bytes, c.output) || holds(bytes, outside));
    Creador* back = Make(kBinaryLoader);
    LoadBytes(bytes, back, kWorkspaceVersion);
    const std::vector<uint8_t> again = SaveBytes(back);
    if (c.kept)
      EXPECT_TRUE(holds(again, "out/seq"));
    else
      EXPECT_FALSE(holds(again, c.output) || holds(again, outside));
  }
  std::snprintf(scene_dir, sizeof scene_dir, "%s", saved_dir.c_str());
}

TEST_F(Loaders, BinaryLoaderRecordLayoutAndIdentity) {
  Creador* e = MakeBinary("seq", 3);
  Int(e, kFrameOffset, 2);
  Int(e, kSubdivisions, 1);
  Int(e, kMode, 3);
  SetCheck(e, kReverse, true);
  Int(e, kRelease, 40);
  ASSERT_TRUE(e->Move(Vector(1.0f, 0.0f, 0.0f)));
  Matrix xform;
  xform.SetTranslation(Vector(1.0f, 0.0f, 0.0f));

  cv::ByteWriter w;
  PutPath(w, Prefix("seq"));
  w.PutI32(2);     // Frame Offset
  w.PutI32(3);     // Number of files
  w.PutF32(0.0f);  // particle distance (the files carry their spacing)
  w.PutF32(0.0f);  // estimated spacing
  PutPath(w, "");  // Output sequence
  w.PutI32(1);     // Subdivisions
  w.PutI32(3);     // Mode
  w.PutU8(1);      // Reverse
  w.PutI32(40);    // Release particles
  PutMatrixOf(w, xform);
  // File -2 was asked for last (the offset) and does not exist: the fluid
  // is empty, and the first file was placed without a transform.
  ASSERT_EQ(e->fluid->count, 0);
  PutHeldHead(w, -2, Matrix(), 0, 0);
  const auto own = OwnPart(*this, e, SaveBytes(e), BaseBytes(e));
  ASSERT_EQ(own.size(), w.bytes().size());
  for (size_t i = 0; i < own.size(); ++i) ASSERT_EQ(own[i], w.bytes()[i]) << i;

  Creador* back = Make(kBinaryLoader);
  LoadBytes(SaveBytes(e), back, kWorkspaceVersion);
  EXPECT_EQ(OwnPart(*this, back, SaveBytes(back), BaseBytes(back)), own);

}

TEST_F(Loaders, NBinaryLoaderRecordLayoutAndIdentity) {
  WriteSequence("a", 2);
  WriteSequence("b", 2);
  Creador* e = Make(kNBinaryLoader);
  Pick(e, kLoadSeq, Prefix("a") + "00000.bin");
  Pick(e, kLoadSeq, Prefix("b") + "00000.bin");
  Int(e, kFrameOffset, -1);
  Int(e, kMode, 2);

  cv::ByteWriter w;
  w.PutI32(2);
  PutPath(w, Prefix("a"));
  PutPath(w, Prefix("b"));
  w.PutI32(-1);  // Frame Offset
  w.PutI32(2);   // Number of files
  w.PutF32(0.0f);
  w.PutF32(0.0f);
  w.PutI32(2);   // Mode
  w.PutU8(0);    // Reverse
  w.PutI32(-1);  // release frame
  PutMatrixOf(w, Matrix());
  // Both files of index 1 (two particles each, ids 100 and 101) are held;
  // the second file's particles were made after the first's ids, 102 and 103.
  ASSERT_EQ(e->fluid->count, 4);
  PutHeldHead(w, 1, Matrix(), 4, 103);
  const auto own = OwnPart(*this, e, SaveBytes(e), BaseBytes(e));
  ASSERT_EQ(own.size(), w.bytes().size() + 4 * kHeldParticleSize);
  EXPECT_TRUE(std::equal(w.bytes().begin(), w.bytes().end(), own.begin()));

  Creador* back = Make(kNBinaryLoader);
  LoadBytes(SaveBytes(e), back, kWorkspaceVersion);
  EXPECT_EQ(OwnPart(*this, back, SaveBytes(back), BaseBytes(back)), own);

  // A slot count no record can hold is refused, not read past the slots.
  auto bad = BaseBytes(e);
  cv::ByteWriter count;
  count.PutI32(21);
  bad.insert(bad.end(), count.bytes().begin(), count.bytes().end());
  Creador* damaged = Make(kNBinaryLoader);
  LoadBytes(bad, damaged, kWorkspaceVersion);
  EXPECT_EQ(Item<int32_t>(damaged, kFileCount), 0);
}

TEST_F(Loaders, ClonesTakeTheSequenceSettings) {
  Creador* e = MakeBinary("seq", 3);
  Int(e, kFrameOffset, 1);
  Int(e, kSubdivisions, 2);
  Creador* copy = static_cast<Creador*>(e->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(&Item<char>(copy, kSequence), Prefix("seq").c_str());
  EXPECT_EQ(Item<int32_t>(copy, kFrameOffset), 1);
  EXPECT_EQ(Item<int32_t>(copy, kSubdivisions), 2);
  EXPECT_EQ(Item<int32_t>(copy, kFileCount), 3);
}

// A run loads where a run of the saved scene loads: every load puts the
// node in place again from its accumulated transform, so one load more or
// less at a run's first step parts the session from the batch run of the
// scene it saved. Whoever loaded the frame's file (the scene being read, a
// frame shown, a rewind, the page), the first step keeps it; a reset, which
// makes the fluid anew and empty, fills it again even at the index held.
TEST_F(Loaders, TheFirstStepKeepsTheFileAnyLoadGaveAndAResetRefillsTheFluid) {
  WriteSequence("seq", 4);
  for (int cls : {kBinaryLoader, kNBinaryLoader}) {
    Creador* e = Make(cls);
    if (cls == kBinaryLoader)
      Pick(e, kSequence, Prefix("seq") + "00000.bin");
    else
      Pick(e, kLoadSeq, Prefix("seq") + "00000.bin");
    const struct {
      const char* what;
      void (*load)(Creador*);
    } loads[] = {
        {"scene read", [](Creador* c) { c->PostLoad(); }},
        {"frame shown", [](Creador* c) { c->Notify(NM_FRAME_SET, nullptr); }},
        {"rewind", [](Creador* c) { c->Notify(NM_RESET, nullptr); }},
    };
    for (const auto& l : loads) {
      SCOPED_TRACE(std::string(e->descriptor->name) + ", " + l.what);
      for (int at : {2, 0}) {
        frame = at;
        l.load(e);
        ASSERT_EQ(FileInFluid(e), at);
        // What a step changes on held particles stays: no second load.
        e->fluid->First()->velocity = Vector(7, 7, 7);
        e->Crea();
        EXPECT_EQ(e->fluid->First()->velocity, Vector(7, 7, 7));
      }
    }
    // The node moved since the load (an animated node moves at every step,
    // and the move accumulates into the transform the scene file stores):
    // the next step places the held file anew, where a scene read with that
    // transform places it, whatever the number of loads before.
    {
      SCOPED_TRACE(std::string(e->descriptor->name) + ", moved after the load");
      frame = 1;
      e->PostLoad();
      e->fluid->First()->velocity = Vector(7, 7, 7);
      ASSERT_TRUE(e->Move(Vector(0.0f, 0.5f, -0.25f)));
      e->Crea();
      ASSERT_EQ(FileInFluid(e), 1);
      EXPECT_NE(e->fluid->First()->velocity, Vector(7, 7, 7));
      const Vector stepped = e->fluid->First()->position;
      e->PostLoad();
      EXPECT_EQ(e->fluid->First()->position, stepped);
      // Not moved again: the step keeps what it holds.
      e->fluid->First()->velocity = Vector(7, 7, 7);
      e->Crea();
      EXPECT_EQ(e->fluid->First()->velocity, Vector(7, 7, 7));
    }
    // A run stopped inside frame 0 and reset: the fluid made anew is filled.
    frame = 0;
    e->Crea();
    e->fluid->Regenera();
    ASSERT_EQ(FileInFluid(e), -1);
    e->Notify(NM_RESET, nullptr);
    EXPECT_EQ(FileInFluid(e), 0) << e->descriptor->name;
  }
}

// A session saved after a run goes on with the step loading the next file,
// while the scene read back loads that file at once and keeps the numbers
// its record stored. Both write the same particle files: a load does not
// take the ranges of the file's header (those of the fluid that wrote it),
// which an empty file would otherwise carry into the loader's own files
// (no step measures an empty fluid). Both classes, as placed, moved and
// parented.
TEST_F(Loaders, ASavedMomentWritesTheSessionsFilesWhicheverRoadLoadedTheFile) {
  // File 0 holds particles, file 1 none; each header carries other ranges.
  {
    Creador* source = Make(kCircle);
    Fluido& f = *source->fluid;
    for (int i = 0; i < 2; ++i) {
      f.RemoveALLParticles();
      f.h = 0.1f;
      if (i == 0)
        for (int j = 0; j < 2; ++j) f.CreaParticula(Vector(0.0f, 0.0f, float(j)), Vector(1.0f, 0.0f, 0.0f))->id = j;
      f.pressure_min = 10.0f * i + 1.0f, f.pressure_max = 10.0f * i + 2.0f;
      f.speed_min = 10.0f * i + 3.0f, f.speed_max = 10.0f * i + 4.0f;
      f.temp_min = 10.0f * i + 5.0f, f.temp_max = 10.0f * i + 6.0f;
      char file[32];
      std::snprintf(file, sizeof file, "%05d.bin", i);
      ASSERT_TRUE(cv::SaveBinOrval(f, (Prefix("gap") + file).c_str()));
    }
  }
  // What a step does with the loader before its fluid is measured: the
  // loader's own operation, then the smoothing length the fluid takes.
  auto Step = [](Creador* e) {
    e->Crea();
    e->fluid->CalculaAche();
  };
  enum Placement { kPlaced, kMoved, kParented };
  Creador* parent = Make(kCircle);
  ASSERT_TRUE(parent->Move(Vector(1.0f, 2.0f, 3.0f)));
  parent->UpdateStaticMatrix();
  for (int cls : {kBinaryLoader, kNBinaryLoader}) {
    for (Placement placement : {kPlaced, kMoved, kParented}) {
      SCOPED_TRACE(testing::Message() << (cls == kBinaryLoader ? "Binary Loader" : "N-Binary Loader") << ", placement "
                                      << placement);
      auto place = [&](Creador* e) {
        if (placement == kParented) {
          e->link = parent;
          e->UpdateLink();
        }
      };
      // The session: a run's step at frame 0 loads file 0, and its
      // measuring leaves the fluid's own ranges; the run stops at frame 1.
      frame = 0;
      Creador* session = Make(cls);
      place(session);
      if (cls == kBinaryLoader)
        Pick(session, kSequence, Prefix("gap") + "00000.bin");
      else
        Pick(session, kLoadSeq, Prefix("gap") + "00000.bin");
      if (placement == kMoved) {
        ASSERT_TRUE(session->Move(Vector(0.5f, -0.25f, 2.0f)));
      }
      Step(session);
      ASSERT_EQ(session->fluid->count, 2);
      Fluido& held = *session->fluid;
      held.speed_min = 0.75f, held.speed_max = 1.25f;
      held.pressure_min = held.pressure_max = held.temp_min = held.temp_max = 0.0f;
      frame = 1;
      const std::vector<uint8_t> record = SaveBytes(session);
      // The numbers the fluid's own record in the scene file keeps.
      const float h = held.h, spacing = held.spacing;
      const double resolution = held.resolution;
      const float ranges[6] = {held.pressure_min, held.pressure_max, held.speed_min,
                               held.speed_max,    held.temp_min,     held.temp_max};
      // The session goes on: the step loads file 1, which is empty.
      Step(session);
      ASSERT_EQ(session->fluid->count, 0);
      // The scene saved at frame 1, read back: the reading loads file 1.
      Creador* batch = Make(cls);
      LoadBytes(record, batch, kWorkspaceVersion);
      Fluido& read = *batch->fluid;
      read.h = h, read.spacing = spacing;
      ASSERT_TRUE(read.SetResolution(resolution));
      read.pressure_min = ranges[0], read.pressure_max = ranges[1], read.speed_min = ranges[2];
      read.speed_max = ranges[3], read.temp_min = ranges[4], read.temp_max = ranges[5];
      place(batch);
      batch->PostLoad();
      batch->CalculaDependientes();
      Step(batch);
      ASSERT_EQ(batch->fluid->count, 0);

      const std::string a = Prefix("session.bin"), b = Prefix("batch.bin");
      ASSERT_TRUE(cv::SaveBinOrval(*session->fluid, a.c_str()));
      ASSERT_TRUE(cv::SaveBinOrval(*batch->fluid, b.c_str()));
      auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      };
      const std::vector<char> from_session = bytes(a), from_batch = bytes(b);
      // Past the emitter's name: everything the header and the body hold.
      ASSERT_EQ(from_session.size(), from_batch.size());
      for (size_t i = 254; i < from_session.size(); ++i) ASSERT_EQ(from_session[i], from_batch[i]) << "byte " << i;
      // The ranges are the fluid's own, not the empty file's.
      EXPECT_EQ(session->fluid->speed_min, 0.75f);
      EXPECT_EQ(session->fluid->speed_max, 1.25f);
      EXPECT_EQ(session->fluid->pressure_max, 0.0f);
    }
  }
}

// What a run made of the held particles is no file's (released ones moved
// and aged, a killer removed some): the record gives them back whole, with
// the index they came from, so that a scene read holds what the session
// held and its next step loads what the session's next step loads. A
// record without them (an older file) loads the frame's file again.
TEST_F(Loaders, WhatALoaderHoldsComesBackWithItsRecord) {
  WriteSequence("seq", 4);
  for (int cls : {kBinaryLoader, kNBinaryLoader}) {
    SCOPED_TRACE(cls);
    Creador* e = Make(cls);
    if (cls == kBinaryLoader)
      Pick(e, kSequence, Prefix("seq") + "00000.bin");
    else
      Pick(e, kLoadSeq, Prefix("seq") + "00000.bin");
    frame = 1;
    e->Crea();
    ASSERT_EQ(e->fluid->count, 2);
    Particula* moved = e->fluid->First();
    moved->position = moved->position + Vector(0.0f, -1.0f, 0.25f);
    moved->velocity = Vector(0.0f, -3.0f, 0.0f);
    moved->age = 0.125f;
    moved->mass = 2.5f;
    moved->pressure = 7.0f;
    e->fluid->RemoveParticula(moved->next);
    // Saved at the frame boundary: the next step plays file 2.
    frame = 2;
    const std::vector<uint8_t> bytes = SaveBytes(e);

    Creador* back = Make(cls);
    LoadBytes(bytes, back, kWorkspaceVersion);
    back->PostLoad();
    ASSERT_EQ(back->fluid->count, 1);
    const Particula* p = back->fluid->First();
    EXPECT_EQ(p->position, moved->position);
    EXPECT_EQ(p->velocity, moved->velocity);
    EXPECT_EQ(p->age, 0.125f);
    EXPECT_EQ(p->mass, 2.5f);
    EXPECT_EQ(p->pressure, 7.0f);
    EXPECT_EQ(p->id, moved->id);
    EXPECT_EQ(back->fluid->id_counter, e->fluid->id_counter);
    EXPECT_EQ(SaveBytes(back), bytes);
    // Inside the frame the step keeps them; at the next frame it loads.
    frame = 1;
    back->Crea();
    EXPECT_EQ(back->fluid->count, 1);
    frame = 2;
    back->Crea();
    e->Crea();
    EXPECT_EQ(FileInFluid(back), 2);
    EXPECT_EQ(back->fluid->count, e->fluid->count);

    // The record alone, as a file written before the held particles were
    // kept has it.
    frame = 1;
    const std::vector<uint8_t> record(bytes.begin(), bytes.end() - static_cast<long>(8 + 4 + 64 + 8 + 110));
    Creador* old = Make(cls);
    LoadBytes(record, old, kWorkspaceVersion);
    old->PostLoad();
    EXPECT_EQ(FileInFluid(old), 1);
    EXPECT_EQ(old->fluid->count, 2);
  }
}

TEST_F(Loaders, PostLoadLoadsTheFrameUnlessPlayingBackInBatch) {
  Creador* e = MakeBinary("seq", 5);
  frame = 3;
  e->fluid->RemoveALLParticles();
  rflags = 1 | 8;
  e->PostLoad();
  EXPECT_EQ(FileInFluid(e), -1);
  rflags = 0;
  e->PostLoad();
  EXPECT_EQ(FileInFluid(e), 3);
}

}  // namespace
}  // namespace emtest
