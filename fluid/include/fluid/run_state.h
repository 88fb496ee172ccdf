#pragma once
// Every item of a run's state: where it is kept and what each road that
// changes the frame or the run's phase does to it. The rule each row keeps:
// after any road the scene equals what a fresh process holds after reading
// the file saved at that moment, or the row says why not (`cannot_carry`,
// which the manual's list of what a cached frame cannot carry repeats).

#include <cstdint>

namespace cv::runstate {

// Where an item is kept besides the session.
enum class Kept : uint8_t {
    kSceneFile,     // the scene file
    kFrameRecords,  // a frame's records in the project (particle files, dynamics cache, meshes)
    kStartRecord,   // what a run (or a look) kept as it left frame 0, outside the project
    kDerived,       // made again from what is kept (a fill from its emitter's seed)
    kSessionOnly,   // nowhere: `cannot_carry` says what the user sees
};

// What a road does to an item.
enum class Act : uint8_t {
    kKeep,          // left as it stands
    kLayFrame,      // the frame's records laid over it
    kPutStartBack,  // the run's start given back (at once, or when a run or a save needs it)
    kZero,          // the scene's starting state (a fill made again, clocks 0)
    kFromFile,      // read from the scene file
};

enum Road : uint8_t {
    kLookNotCached,  // a frame not cached shown (timeline, field, keys, buttons, playback)
    kLookCached,     // a cached frame shown that is not the run's stopping frame
    kStoppingFrame,  // the frame the run stopped at shown again (>|)
    kBackToStart,    // frame 0 shown over a run's state (|<, Down, timeline, field)
    kStart,          // Start from frame 0 (puts a pending start back first)
    kReset,
    kNewOrOpen,      // File > New, Open, Revert
    kSaveAtStart,    // a save at frame 0 over a run's state (the session's run kept aside)
    kRoadCount
};

struct Item {
    const char* name;
    Kept kept;
    Act act[kRoadCount];
    // What a cached frame cannot give back, in the words of the manual's list;
    // null when it can.
    const char* cannot_carry;
};

constexpr Act K = Act::kKeep, L = Act::kLayFrame, P = Act::kPutStartBack, Z = Act::kZero, F = Act::kFromFile;

//                         not cached  cached  stop  back  start reset new  save
inline constexpr Item kItems[] = {
    {"clocks (tuniversal, tframe, tbuzz, inct)", Kept::kSceneFile,
     {K, L, K, P, P, Z, F, P}, "the run's clock, emission and random draws"},
    {"emission clocks (emit_time, period_accum)", Kept::kSceneFile, {K, K, K, P, P, Z, F, P},
     "the run's clock, emission and random draws"},
    {"random draws (run_draws, noise reseeded)", Kept::kSceneFile, {K, K, K, P, P, Z, F, P},
     "the run's clock, emission and random draws"},
    {"each fluid's particles", Kept::kFrameRecords, {K, L, L, P, P, Z, F, P}, nullptr},
    {"particles put in at frame 0 (settles, imports, a fill made again)", Kept::kStartRecord,
     {K, K, K, P, P, Z, F, P}, nullptr},
    {"each emitter class's own memory (AboutReset, its cache)", Kept::kFrameRecords, {K, L, L, P, P, Z, F, P},
     nullptr},
    {"texture axes a run started from", Kept::kSceneFile, {K, K, K, P, P, Z, F, P}, nullptr},
    {"rigid bodies' poses and motion", Kept::kFrameRecords, {K, L, K, P, P, Z, F, P},
     "a body's turn"},
    {"rigid bodies' rest and contact memory", Kept::kSceneFile, {K, Z, K, Z, Z, Z, F, Z},
     "what a body rests on"},
    {"meshes", Kept::kFrameRecords, {K, L, L, L, P, Z, F, K}, nullptr},
    {"header switches (particles only, latched)", Kept::kSceneFile, {K, K, K, K, K, Z, F, K}, nullptr},
    {"the wave surface's foam texture", Kept::kSessionOnly, {K, K, K, K, K, Z, F, K}, "the wave surface's foam texture"},
};

}  // namespace cv::runstate
