#pragma once
// What a plug-in library includes: the base classes, the descriptor, the
// program's pen (every plug-in draws through the one pen the program
// installs) and the three exports the host looks up by name.
//
// A plug-in is built with -fvisibility=hidden and -fno-gnu-unique so that
// unloading it really unloads it (its static descriptors and parameter blocks
// are built anew on the next load); only the three exports are visible.

#include "scene/creador.h"
#include "scene/cvtool.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/pen.h"

#define CV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The exports, by name:
//   int ExNumberOfClasses();          number of classes in the library
//   Descriptor* ExClassDesc(int i);   class i's static descriptor, null outside
//   float ExDllVersion();             the library's version
typedef int (*ExNumberOfClassesFn)();
typedef Descriptor* (*ExClassDescFn)(int index);
typedef float (*ExDllVersionFn)();
