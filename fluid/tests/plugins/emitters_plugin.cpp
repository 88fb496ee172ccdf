// The fluid scene-file tests' emitter classes in a library of their own: a
// plain one, and one that reloads its particles from its own cache after a
// scene is read (as the particle sequence players do), so its record stores
// none.

#include <cstdio>

#include "scene/creador.h"
#include "scene/plugin_api.h"

namespace {

class Emitter : public Creador {};

class CachedEmitter : public Creador {
 public:
  CachedEmitter() { flags |= CAP_NO_FRAME_RELOAD; }
};

template <class Made>
class EmitterClass : public Descriptor {
 public:
  explicit EmitterClass(int32_t id) {
    category = NT_EMITTER;
    class_id = id;
    std::snprintf(name, sizeof name, "%s", "Test fountain");
  }
  void* Create() override { return static_cast<Nodo*>(new Made()); }
};

EmitterClass<Emitter> plain(4242);
EmitterClass<CachedEmitter> cached(4243);
Descriptor* const table[] = {&plain, &cached};

}  // namespace

CV_PLUGIN_EXPORT int ExNumberOfClasses() { return 2; }
CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) { return i >= 0 && i < 2 ? table[i] : nullptr; }
CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
