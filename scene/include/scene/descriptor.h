#pragma once
// The descriptor of one plug-in class: a static object of its plug-in, built
// when the library loads. The plug-in host completes what it needs around it.

#include <cstdint>

#include "host/host.h"

class Nodo;
class ParamBlock;

typedef bool (*ParamCallback)(int id, void* value, Nodo* node);
typedef void* DialogProc;

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = default;
  Descriptor& operator=(const Descriptor&) = default;
  virtual ~Descriptor() = default;

  // A new instance of the class: for daemons and emitters a Nodo* (returned as
  // void*, converted from Nodo*), for tools a CVTool*. The host destroys it
  // through its virtual destructor.
  virtual void* Create() = 0;

  // Builds the class page under `parent` (the library's handle is `module`):
  // the parameter list of `param_block`. Returns whether the page exists.
  bool CreateParam(void* module, HWND parent);

  int32_t category = 0;  // NodoType of the class: 1 daemon, 4 emitter, 16 tool
  int32_t class_id = 0;
  int32_t reserved = 0;
  char name[50] = {};
  char description[256] = {};
  char author[256] = {};
  char date[12] = {};
  int32_t version = 1;   // class version written in front of every node record
  uint16_t dialog_id = 0;
  DialogProc dialog_proc = nullptr;
  ParamBlock* param_block = nullptr;
  ParamCallback param_callback = nullptr;
  HWND panel = nullptr;
};
