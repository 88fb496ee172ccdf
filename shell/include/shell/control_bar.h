#pragma once
// The arithmetic behind the control bar and the timeline under the
// viewports: the simulation time text and the frame ruler's positions, tick
// step and the frame under the pointer. The windows draw what these compute.

#include <string>

class ANIFloat;

namespace cv {

// "Time: %.2fs   Step: %fs   %dh%dm%ds" with the simulated time, the current
// step and the run's wall-clock time split into whole hours, minutes past the
// hour and seconds of the last started minute.
std::string SimTimeText(double simulated_seconds, double step, double elapsed_minutes);
// The same for the current clocks (`tuniversal`, `inct`).
std::string SimTimeText(double elapsed_minutes);

// The frame buttons of the control bar.
enum FrameButton { kFirstFrameButton = 1590, kPreviousFrameButton = 1589, kPlayButton = 1586,
                   kNextFrameButton = 1588, kLastFrameButton = 1587 };
// A press of a frame button: first, previous, next, last simulated frame (or
// the scene's last frame when nothing is simulated) or play/stop. Nothing
// while a run is started; no step past either end.
void PressFrameButton(int button);

// The main window's frame keys. Left and Right step a frame (with Shift and
// a selected node: to its previous or next key frame, nothing when there is
// none); Ctrl+Right plays; Up goes to the last frame (Ctrl+Up the last
// simulated one); Down to frame 0. Nothing while a run is started.
enum class FrameKey { Left, Right, Up, Down };
void PressFrameKey(FrameKey key, bool shift, bool ctrl);

// Ctrl held selects for a while: the edit mode is kept and set to select;
// releasing Ctrl brings it back.
void CtrlPressed();
void CtrlReleased();

// The selection's transform in the control bar's fields 1540, 1541, 1542
// (components AX, AY, AZ, the platform's axis order): the position, or the
// rotation in rotate mode, or the scale in scale mode.
constexpr int kTransformField = 1540;
void ShowSelectionTransform();
// The field `field` (0..2) was edited: every selected node takes its
// component and keeps the other two (-1: all three fields are taken; a
// rotation or a scale component by component, only those that changed).
void TransformFieldsChanged(int field = -1);
// A spinner press on field 0, 1 or 2: every selected node's vector of the
// mode moves by `step` in that component.
void SpinTransform(int field, float step);
// The animation record of the parameter field 0, 1 or 2 shows (that
// component of the selected node's vector of the mode); null without a
// selected node.
ANIFloat* TransformFieldCurve(int field);

// The ruler of frames 0 to `maxframes` across a timeline `width` pixels wide
// leaves 20 pixels at each end. A scene of no frames (`maxframes` 0) or a
// timeline too narrow for the margins puts every frame at the left margin.
int TimelineX(int frame_number, int width, int maxframes);
// Frames between two numbered ticks: about one every 70 pixels, rounded to
// 1, 2, 5 or a multiple of 10.
int TimelineTickStep(int maxframes, int width);
// The frame under pixel x, clamped to 0 ... `maxframes`.
int TimelineFrameAt(int x, int width, int maxframes);

}  // namespace cv
