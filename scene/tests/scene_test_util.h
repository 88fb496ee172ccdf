#pragma once
// Shared pieces of the node and parameter block tests: a node that records
// every message it gets, a host that records log lines, message boxes and
// undo steps, and a fixture that leaves an empty scene behind.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scene/nodo.h"
#include "host/host.h"

namespace scenetest {

struct Message {
  unsigned code;
  void* argument;
};

class SpyNode : public Nodo {
 public:
  SpyNode(uint32_t node_type, const char* base_name, int link_types = NT_ALL) : link_types_(link_types) {
    type = node_type;
    std::snprintf(name, sizeof name, "%s", base_name);
  }
  void Notify(unsigned message, void* argument) override {
    messages.push_back({message, argument});
    Nodo::Notify(message, argument);
  }
  int AcceptedLinkTypes() const override { return link_types_; }

  int Count(unsigned code) const {
    int n = 0;
    for (const Message& m : messages) n += m.code == code;
    return n;
  }

  std::vector<Message> messages;
  int32_t ivalue = 0;
  float fvalue = 0.0f;
  double dvalue = 0.0;
  bool bvalue = false;

 private:
  int link_types_;
};

struct UndoCall {
  bool second;
  int count;
  int item;
  double value;
};

class RecordingHost : public cv::HostServices {
 public:
  RecordingHost() { previous_ = cv::SetHostServices(this); }
  ~RecordingHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind kind, const char* message, const char*) override {
    logs.push_back(message);
    kinds.push_back(kind);
  }
  int MessageBox(const char* text, const char*, int) override {
    boxes.push_back(text);
    return 1;
  }
  void UndoParamStep(bool second, int count, Nodo**, ParamBlock*, int item, void* value) override {
    undo.push_back({second, count, item, value ? undo_reader(value) : 0.0});
  }
  void UndoParamDragValue(void* value) override { drag_values.push_back(undo_reader(value)); }
  int ForceGLViewCalls() const { return repaints; }
  bool ForceGLView() override {
    ++repaints;
    return true;
  }

  void SetFieldText(HWND dialog, int control, const char* text) override {
    fields[{dialog, control}] = text;
  }

  std::map<std::pair<HWND, int>, std::string> fields;
  std::vector<std::string> logs;
  std::vector<cv::LogKind> kinds;
  std::vector<std::string> boxes;
  std::vector<UndoCall> undo;
  std::vector<double> drag_values;
  // How the recorded undo values are read (the item type decides).
  double (*undo_reader)(void*) = [](void* v) { return static_cast<double>(*static_cast<float*>(v)); };
  int repaints = 0;

 private:
  cv::HostServices* previous_;
};

// Every test starts and ends with an empty scene and the default preset.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    DeleteNodos(NT_ALL);
    ClearSelection();
    matrix_method = 1;
    AX = 0;
    AY = 1;
    AZ = 2;
    workspace_version = kWorkspaceVersion;
    loading_workspace = false;
    local_axes = false;
  }

  // A new node named and listed as the panels do it.
  SpyNode* Add(uint32_t type, const char* base, int link_types = NT_ALL) {
    SpyNode* n = new SpyNode(type, base, link_types);
    n->AttachToList();
    return n;
  }

  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (Nodo* n = root; n; n = n->next) names.push_back(n->name);
    return names;
  }

  RecordingHost host;
};

}  // namespace scenetest
