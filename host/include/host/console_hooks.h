#pragma once
// What the command console needs from the modules below it. The console sits
// at the top of the program; the fluid module fills these in when it wires its
// pages, so neither includes the other.

class Creador;
class ParamBlock;

namespace cv {

// Each may stay null.
// Who sets it: both programs set fluid_block.
struct ConsoleHooks {
  // The fluid parameter block with its items bound to this emitter's fluid;
  // null when there is none (setparam then does nothing).
  ParamBlock* (*fluid_block)(Creador* emitter) = nullptr;
};
ConsoleHooks& ConsoleHooksOf();

}  // namespace cv
