// What a page shows after the scene is saved and read again is what the
// artist set: one scene holding a node of every emitter and daemon class,
// a mesh and an object, every editable value of every page moved off its
// default as the panels move it (a number typed, a box ticked, the next
// entry of a list chosen), read back as File > Open reads the file.

#include <functional>
#include <map>

#include "fluid/fluid_pages.h"
#include "meshing/mesh_panel.h"
#include "objects/objects_panel_blocks.h"
#include "saved_scene_util.h"
#include "scene/paramblock.h"
#include "shell/main_commands.h"

namespace {

using namespace savedscene;

// A node's pages, bound to it.
using Pages = std::function<std::vector<ParamBlock*>(Nodo*)>;

std::vector<ParamBlock*> ClassPage(Nodo* n) {
  n->SetParameterBlock();
  std::vector<ParamBlock*> pages = {cv::StandardParamBlock(n->type)};
  if (n->descriptor && n->descriptor->param_block) pages.push_back(n->descriptor->param_block);
  return pages;
}

std::vector<ParamBlock*> EmitterPages(Nodo* n) {
  std::vector<ParamBlock*> pages = ClassPage(n);
  pages.push_back(cv::BindFluidPages(*static_cast<Creador*>(n)->fluid));
  return pages;
}

std::vector<ParamBlock*> MeshPages(Nodo* n) {
  cv::BindMeshPanel(static_cast<Malla*>(n));
  cv::MeshPanelBlocks& p = cv::MeshPanelPages();
  return {&p.mesh, &p.filters, &p.clipping, &p.texture, &p.optimize, &p.display};
}

std::vector<ParamBlock*> ObjectPages(Nodo* n) {
  std::vector<ParamBlock*> pages = ClassPage(n);
  cv::BindObjectPanel(static_cast<Body*>(n));
  cv::ObjectPanelBlocks& p = cv::ObjectPanel();
  for (ParamBlock* b : {&p.particle, &p.rigid, &p.texture, &p.display}) pages.push_back(b);
  return pages;
}

// Names are unique within a node type only (a Spline emitter and a Spline
// daemon may share one).
Nodo* Find(const std::string& name, int type) {
  for (Nodo* n = root; n; n = n->next)
    if (static_cast<int>(n->type) == type && name == n->name) return n;
  return nullptr;
}

void Show(Nodo* node) {
  ClearSelection();
  node->AddToSelection(false);
  selnodo = node;
}

// Moves one item off its value as the panel does; false when the item is
// not one a user edits there (a button, a picker, a text, a read-only row).
bool Move(ParamBlock& block, int index) {
  ParamItem& item = *block.Item(index);
  if (!item.value || !item.enabled) return false;
  char text[64];
  switch (item.type) {
    case PIT_INT: {
      const int32_t v = *static_cast<const int32_t*>(item.value);
      std::snprintf(text, sizeof text, "%d", v + 1);
      return block.ApplyTyped(index, text);
    }
    case PIT_FLOAT:
    case PIT_DOUBLE: {
      const double v = item.type == PIT_FLOAT ? *static_cast<const float*>(item.value)
                                              : *static_cast<const double*>(item.value);
      std::snprintf(text, sizeof text, "%.6g", v != 0 ? v * 1.1 : 0.5);
      return block.ApplyTyped(index, text);
    }
    case PIT_BOOL: return block.ClickValue(index) == ParamClick::Applied;
    case PIT_CHOICE: {
      int n = 0, at = 0;
      const int32_t v = *static_cast<const int32_t*>(item.value);
      for (; item.list && item.list[n].label[0]; ++n)
        if (item.list[n].value == v) at = n;
      return n > 1 && block.ApplyChoice(index, (at + 1) % n);
    }
    default: return false;
  }
}

// Every row of the node's pages as the panel shows it: page, label, text.
std::map<std::string, std::string> Shown(Nodo* node, const Pages& pages) {
  Show(node);
  std::map<std::string, std::string> rows;
  int page = 0;
  for (ParamBlock* b : pages(node)) {
    for (int i = 0; i < b->count; ++i) {
      const ParamItem& item = *b->Item(i);
      if (item.type == PIT_BUTTON || item.type == PIT_SUBOBJECT) continue;
      rows[std::to_string(page) + " " + item.label] = b->ValueText(i);
    }
    ++page;
  }
  return rows;
}

TEST_F(SavedScene, EveryPageValueOfEveryClassComesBack) {
  struct Entry {
    std::string name;
    int type;
    Pages pages;
  };
  std::vector<Entry> nodes;
  for (Nodo* n : NodeOfEveryClass()) {
    ASSERT_NE(n, nullptr);
    nodes.push_back({n->name, static_cast<int>(n->type), n->type == NT_EMITTER ? EmitterPages : ClassPage});
  }
  ASSERT_TRUE(cv::MeshPanelCommand(cv::kMeshCmdNew));
  ASSERT_TRUE(cv::MeshPanel().mesh);
  nodes.push_back({cv::MeshPanel().mesh->name, NT_MESH, MeshPages});
  Body* box = Import("box", BoxObj(Vector(0, 1, 0), 0.5f));
  ASSERT_TRUE(box);
  nodes.push_back({box->name, NT_OBJECT, ObjectPages});

  // Each row moved once, in page order; a row's edit may enable the next.
  for (const Entry& e : nodes) {
    Nodo* node = Find(e.name, e.type);
    ASSERT_NE(node, nullptr) << e.name;
    Show(node);
    const size_t pages = e.pages(node).size();
    for (size_t p = 0; p < pages; ++p)
      for (int i = 0;; ++i) {
        Show(node);
        ParamBlock* block = e.pages(node)[p];
        if (i >= block->count) break;
        Move(*block, i);
      }
  }
  // As the pages show them once every edit is made (some pages show values
  // that others edit too).
  std::map<std::string, std::map<std::string, std::string>> set;
  for (const Entry& e : nodes) set[e.name + std::to_string(e.type)] = Shown(Find(e.name, e.type), e.pages);
  ASSERT_TRUE(SaveWorkspace((project_ / "scene.cvn").c_str()));

  const fs::path reread = dir_.path() / "reread";
  fs::create_directories(reread / "objects");
  fs::copy_file(project_ / "scene.cvn", reread / "scene.cvn");
  fs::copy_file(project_ / "objects" / "box.obj", reread / "objects" / "box.obj");
  ASSERT_TRUE(cv::OpenScenePath((reread / "scene.cvn").c_str(), false));
  std::string lost;
  for (const Entry& e : nodes) {
    Nodo* node = Find(e.name, e.type);
    if (!node) {
      lost += "\n  " + e.name + ": not read";
      continue;
    }
    const std::map<std::string, std::string> shown = Shown(node, e.pages);
    for (const auto& [row, text] : set[e.name + std::to_string(e.type)]) {
      const auto it = shown.find(row);
      const std::string now = it == shown.end() ? "(no row)" : it->second;
      if (now != text) lost += "\n  " + e.name + " / " + row + ": set " + text + ", read " + now;
    }
  }
  EXPECT_TRUE(lost.empty()) << lost;
}

}  // namespace
