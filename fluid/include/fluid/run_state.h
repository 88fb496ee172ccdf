#pragma once
// Every item of a run's state: where it is kept and what each road that
// changes the frame or the run's phase does to it. The rule each row keeps:
// after any road the scene equals what a fresh process holds after reading
// the file saved at that moment, or the row says why not (`cannot_carry`,
// which the manual's list of what a cached frame cannot carry repeats).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cvmath/cvmath.h"

namespace cv::runstate {

// Where the scene stands against the start a run from frame 0 takes, since
// it was last there. One value, set by the roads that change the frame or
// the run (the simulation thread sets it as a run leaves frame 0).
//  - kAtStart: the scene holds that start.
//  - kLookedAway: it still holds it, a later frame shown with nothing laid
//    over it (only what curves move has moved).
//  - kStartUnknown: it stands part-way into a run whose start it does not
//    hold (read at a later frame or inside frame 0): frame 0 is then frame
//    0's files, or with nothing cached the scene as it stands, until a
//    put-back or a run's start there; kStartUnknownLookedAway: so, and a
//    later frame shown since.
//  - kKeptByLook, kKeptByRun: it left the start by a look at a cached frame,
//    or by a run (its first step from frame 0, or a run started at the frame
//    looked at), and the start (clocks, each fluid's particles) is kept:
//    back at frame 0 it is laid again, what a run moved put back.
// A settle with Particles only leaves no start behind (the water it leaves
// is the start).
enum class Phase : uint8_t {
    kAtStart,
    kLookedAway,
    kStartUnknown,
    kStartUnknownLookedAway,
    kKeptByLook,
    kKeptByRun,
};

// What a run's first step takes anew of a fluid and the scene file holds
// (its smoothing length and cell size, its grid box, its speed, pressure and
// temperature ranges, the texture axes its run starts from and whether they
// are held). By emitter name: nodes may go meanwhile.
struct FluidMeasures {
    std::string name;
    float h, inv_h, inv_h2, K, G, cell_size;
    Vector box_max, box_min;
    float ranges[6];
    Matrix texture_matrix, run_start_axes;
    bool run_start_axes_held;
};

// The run's own state beside the scene: where it stands against its start
// and what is held to go back to it. Never stored (a scene read holds the
// state it was saved with); owned by run control, which alone changes it
// but for the simulation thread's marks as a run leaves frame 0 or stops,
// and a scene read.
struct Record {
    std::atomic<Phase> phase{Phase::kAtStart};
    // Frame 0 is shown with its records laid over the state of a run that
    // stood at a later frame: that run's own state (clocks, emission, draws,
    // the rigid world's memory, the emitters' and daemons' state) is kept,
    // so that going back to one of its frames goes on with it, and is put
    // back to a run's start when a run starts from frame 0 or the scene is
    // saved there.
    std::atomic<bool> start_pending{false};
    // The clocks, draws and emission clocks the run from frame 0 started
    // from are held (set on the simulation thread, read once it stopped).
    std::atomic<bool> start_held{false};
    // The frame whose state (objects, rigid bodies) the scene holds as a run
    // stopped there or a scene read put it, until a frame shown lays another
    // frame's records over it; -1 when none.
    std::atomic<int32_t> live_frame{-1};
    // The run's clock at the frame it stood at, held when another frame is
    // shown: the steps summed it, and the frame number times the frame's
    // length differs from it in the last bits. Shown again, that frame goes
    // on with it, as the scene saved there does. -1: none held.
    int32_t clock_frame = -1;
    float clock = 0.0f, clock_frame_length = 0.0f;
    // A settle with Particles only stopped part-way through frame 0 leaves
    // the frame's clock there, and the scene saved then goes on with it (the
    // rest of the frame settles before the run's first full step): held
    // while another frame is shown, given back with frame 0, kept with a
    // start kept. A run started takes it (or the start kept holds it). With
    // it goes the switch the settle latched for that frame. Written by the
    // roads alone, never while a run steps.
    float settle_clock = 0.0f;
    bool settle_latched = true;
    // What the run from frame 0 took anew at its first step, held with the
    // start (a scene saved at the start again holds what it held then): the
    // particles-only switch latched and each fluid's measures. Written on
    // the simulation thread before that step, read by the roads once the
    // run stopped.
    bool start_latched = true;
    std::vector<FluidMeasures> start_measures;
    // The fluids' measures as a Start found them, before it held their
    // texture axes for its run (written before the run's thread resumes).
    std::vector<FluidMeasures> measures_at_start;
};
Record& Run();

// The roads a user (or a batch run) takes that change the frame or the
// run's phase; every one goes through ChangeFrame (run_control.h).
enum class Way : uint8_t {
    kShowFrame,         // |<, >|, the frame buttons and keys, the timeline, the frame field,
                        // a batch playback's first frame
    kPlayback,          // the next frame of a playback, on its own thread
    kRefresh,           // the frame shown again (a scene-data file read anew)
    kStart,
    kStop,              // asked by the user, or by the run itself on its own thread
    kReset,
    kNew,               // File > New, and Open and Revert before they read
    kRead,              // a scene read (Open, Revert, the program's start)
    kSaveAtStart,       // a save at frame 0 over a run's state (the scene put back for its file)
    kSavedAtStart,      // after that save (the session's run given back)
    kStartPutBack,      // particles read in at frame 0, the project moved by a save
    kFillEdit,          // an emitter's fill made again
    kWayCount
};

// How a road goes into the routine: whether what is typed lands first,
// whether a playback stops first (its thread owns the frame counter while it
// plays), and whether a frame being shown is waited for or the road dropped.
struct WayRules {
    const char* name;
    bool lands_typed, stops_playback, waits_for_frame;
};

inline constexpr WayRules kWays[] = {
    {"show a frame", true, true, true},
    // Typed while a frame shows: it lands there, not at the next.
    {"playback", true, false, false},
    {"refresh", true, false, false},
    {"start", true, false, false},
    // Asked on the simulation thread too, which must not wait for the
    // windows; the Stop button landed it as it was pressed.
    {"stop", false, false, false},
    {"reset", true, false, false},
    // What is typed is part of the scene the user is asked to keep; a
    // playback stops only once the user lets the scene go.
    {"new", true, false, false},
    // The roads below are taken inside another that landed what was typed:
    // Open and Revert (after their New), a save, an import or a Start, and
    // the edit whose value makes the fill again.
    {"read", false, false, false},
    {"save at start", false, false, false},
    {"saved at start", false, false, false},
    {"start put back", false, false, false},
    {"fill edit", false, false, false},
};
static_assert(sizeof kWays / sizeof kWays[0] == static_cast<int>(Way::kWayCount));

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
    kLayFrame,      // the frame's records laid over it (those the frame has; what a run stood at
                    // that frame with, held as it left it, given back whole)
    kHoldStart,     // held as the scene leaves its start (when it holds it), for frame 0 to give back
    kLayStart,      // the start laid over a run's state, which is kept aside: a later frame goes on
                    // with it, a Start or a save at frame 0 puts it back
    kGiveBack,      // what the scene held as it left its start given back (no run moved it)
    kPutStartBack,  // the run's start given back (at once, or when a run or a save needs it)
    kZero,          // the scene's starting state (a fill made again, clocks 0)
    kFromFile,      // read from the scene file
};

// The roads, told apart by what they change: a frame change by the frame it
// goes to, what is cached and where the scene stands against its start (its
// phase), the others by the command.
enum Road : uint8_t {
    kLaterNotCached,   // a later frame not cached (timeline, field, keys, buttons, playback)
    kLaterCached,      // a later cached frame (the one the run stopped at among them)
    kStartAsIs,        // frame 0 over the start the scene holds (a settle's water and clock its own)
    kStartAgain,       // frame 0 again over a start the scene does not know (read part-way into a run)
    kStartCached,      // frame 0 over a run's state or a look away, frames cached
    kStartNotCached,   // frame 0 after a look away or over a run's state read, nothing cached
    kStartRunKept,     // frame 0 over a run whose start was kept, nothing cached
    kPlayStart,        // a batch playback's frame 0 (it shows only what was simulated)
    kPlayLater,        // a batch playback's later frame
    kStart,            // Start (puts a pending start back first)
    kReset,
    kNewOrOpen,        // File > New, Open, Revert
    kSaveAtStart,      // a save at frame 0 over a run's state (the session's run kept aside)
    kRoadCount
};

// The roads that bring the scene back to frame 0 from off its start: the
// daemons do not act on what they lay.
constexpr bool BackToStart(Road road) {
    return road == kStartCached || road == kStartNotCached || road == kStartRunKept;
}

struct Item {
    const char* name;
    Kept kept;
    Act act[kRoadCount];
    // What a cached frame cannot give back, in the words of the manual's list;
    // null when it can.
    const char* cannot_carry;
};

constexpr Act K = Act::kKeep, L = Act::kLayFrame, H = Act::kHoldStart, S = Act::kLayStart, G = Act::kGiveBack,
              P = Act::kPutStartBack, Z = Act::kZero, F = Act::kFromFile;

// The rows of kItems, in its order.
enum Row : uint8_t {
    kClocks,
    kSettleClock,
    kEmissionClocks,
    kDraws,
    kParticles,
    kMeasures,
    kPutIn,
    kEmitterMemory,
    kTextureAxes,
    kRunAside,
    kPoses,
    kRestMemory,
    kMeshes,
    kHeaderSwitches,
    kFoam,
    kRowCount
};

// Columns, the roads in their order: a later frame not cached, cached;
// frame 0 as is, again, cached, not cached, over a run kept; a batch
// playback's frame 0, later frame; Start, Reset, New or Open, a save at
// frame 0.
inline constexpr Item kItems[] = {
    {"clocks (tuniversal, tframe, tbuzz, inct)", Kept::kSceneFile,
     {K, L, K, K, K, K, P, L, L, P, Z, F, P}, "the run's clock, emission and random draws"},
    // Part-way through frame 0 at its start: a settle's steps moved it (the
    // water it left is the start). At frame 0 over a start it does not know,
    // or over a run's records, frame 0 is shown from its start; the start a
    // run kept holds the settle's, and a Start gives it back.
    {"a settle's clock in frame 0 (tframe, the Particles only switch it latched)", Kept::kSceneFile,
     {H, H, K, K, L, G, P, K, H, K, Z, F, P}, nullptr},
    {"emission clocks (emit_time, period_accum)", Kept::kSceneFile, {K, K, K, K, K, K, P, K, K, P, Z, F, P},
     "the run's clock, emission and random draws"},
    {"random draws (run_draws, noise reseeded)", Kept::kSceneFile, {K, K, K, K, K, K, P, K, K, P, Z, F, P},
     "the run's clock, emission and random draws"},
    // Frame 0 at its start is the scene as it stands: no record is laid over
    // what was put in there since the frames were cached.
    {"each fluid's particles", Kept::kFrameRecords, {K, L, K, K, S, K, P, L, L, P, Z, F, P}, nullptr},
    // What a run's steps measure of each fluid (a frame's particle file gives
    // its ranges); a fill made again at the start takes the start's grid box.
    // A run's first step measures them all anew; frame 0 laid from its files
    // over a run takes the start's (held as they stand when no start is).
    {"each fluid's measures (smoothing length, grid box, speed, pressure and temperature ranges)",
     Kept::kStartRecord, {K, L, K, K, S, K, P, L, L, P, K, F, P}, nullptr},
    // Held as a cached frame is laid over the start, or as a run leaves it
    // (its first step from frame 0, or a Start at a later frame the scene
    // shows over its start).
    {"the start: particles put in at frame 0 (settles, imports, a fill made again), its clocks",
     Kept::kStartRecord, {K, H, K, K, K, G, P, K, K, H, Z, F, P}, nullptr},
    {"each emitter class's own memory (AboutReset, its cache)", Kept::kFrameRecords,
     {K, L, K, K, L, K, P, L, L, P, Z, F, P}, nullptr},
    // Held as the scene leaves its start before any step; frame 0 over a
    // run shows the run's start's (the run's own set aside with the run).
    {"texture axes a run started from", Kept::kSceneFile, {H, H, K, K, S, G, P, K, K, H, Z, F, P}, nullptr},
    // A later frame's run while frame 0 shows its start: a later frame goes
    // on with it, a Start or a save at frame 0 puts it back.
    {"a later frame's run under frame 0 (its clocks, draws, objects, texture axes)", Kept::kSessionOnly,
     {L, L, K, K, S, K, P, K, L, P, Z, F, K}, "the run's clock, emission and random draws"},
    {"rigid bodies' poses and motion", Kept::kFrameRecords, {K, L, K, K, L, K, P, L, L, P, Z, F, P},
     "a body's turn"},
    {"rigid bodies' rest and contact memory", Kept::kSceneFile, {K, Z, K, K, Z, K, Z, Z, Z, Z, Z, F, K},
     "what a body rests on"},
    {"meshes", Kept::kFrameRecords, {L, L, L, L, L, L, L, L, L, P, Z, F, K}, nullptr},
    {"header switches (particles only, latched)", Kept::kSceneFile, {K, K, K, K, K, K, K, K, K, K, Z, F, K},
     nullptr},
    {"the wave surface's foam texture", Kept::kSessionOnly, {K, K, K, K, K, K, K, K, K, K, Z, F, K},
     "the wave surface's foam texture"},
};
static_assert(sizeof kItems / sizeof kItems[0] == kRowCount);

// What `road` does to the item of `row`.
constexpr Act ActOf(Row row, Road road) { return kItems[row].act[road]; }

}  // namespace cv::runstate
