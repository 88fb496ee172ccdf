#pragma once
// Pieces shared by the test plug-ins: a descriptor built from a class table
// entry, with its own static parameter block, whose destruction the tests
// can watch.

#include <cstdio>
#include <new>

#include "scene/plugin_api.h"

namespace testplugin {

// Where the library reports its static destructors; set by the tests
// through the library's TestPluginWatch export after each load.
inline int* destroyed_counter = nullptr;

template <class Made>
void* MakeInstance() {
  Made* made = new (std::nothrow) Made;
  if constexpr (std::is_base_of_v<CVTool, Made>)
    return static_cast<CVTool*>(made);
  else
    return static_cast<Nodo*>(made);
}

class TestDescriptor : public Descriptor {
 public:
  TestDescriptor(int category_, int id, const char* name_, ParamBlock* block, void* (*factory)())
      : factory_(factory) {
    category = category_;
    class_id = id;
    std::snprintf(name, sizeof name, "%s", name_);
    std::snprintf(description, sizeof description, "%s test class", name_);
    std::snprintf(author, sizeof author, "%s", "Tester");
    std::snprintf(date, sizeof date, "%s", "Dec 12 2026");
    param_block = block;
    param_callback = [](int, void*, Nodo*) { return true; };
    block->AddItem(1, "Strength", PIT_FLOAT, 0.0f, 10.0f, 0.1f);
  }
  ~TestDescriptor() override {
    if (destroyed_counter) ++*destroyed_counter;
  }
  void* Create() override { return factory_(); }

 private:
  void* (*factory_)();
};

class PlainDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return NT_EMITTER; }
};

class PlainEmitter : public Creador {
 public:
  // Emitter classes rebuild their matrices here.
  void CalculaDependientes() override { UpdateStaticMatrix(); }
};

}  // namespace testplugin

// Declares the library's three exports over a table of descriptors.
#define TEST_PLUGIN_EXPORTS(table, count)                                                        \
  CV_PLUGIN_EXPORT int ExNumberOfClasses() { return count; }                                     \
  CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) { return i >= 0 && i < (count) ? table[i] : nullptr; }
