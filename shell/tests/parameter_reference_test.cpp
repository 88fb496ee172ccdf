// The manual's parameter reference: how it is read and looked up, and that
// every parameter a panel shows, of every node class, has its entry there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fluid/fluid_pages.h"
#include "meshing/mesh_panel.h"
#include "objects/objects_panel_blocks.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "shell/strings.h"
#include "shell_test_util.h"

namespace {

// The string table and the reference are program-wide, and the steps below share them. The lookups
// need both loaded first, and the failed load comes after them because it empties the reference.
TEST(ParameterReference, EntriesByTopicAndLabelBehindTheStringFile) {
  shelltest::TempFolder folder{"cv_reference_"};
  // The file holds one entry: the id 176, a title after the @, then the help text. Id 170, asked
  // for further down, is absent from it.
  ASSERT_TRUE(LoadStringFile(folder.Write("s.i", "176\n@Size of the table\nFrom the string file.\n").c_str()));
  // Some lines end in CRLF and others in LF. The expected texts have no carriage return, so the
  // reader must drop it.
  ASSERT_TRUE(cv::LoadParameterReference(folder.Write("parameters.md",
                                                      "# Parameters\r\n"
                                                      "- **Orphan**: before any topic\n"
                                                      "## Color plane\n"
                                                      "Daemon. A rectangle coloured by a fluid property.\n"
                                                      "- **Gamma**: Exponent of the `colour` ramp; **1** is linear.\r\n"
                                                      "- **Gamma**: a second entry is ignored\n"
                                                      "- **Size**: Spacing of the grid.\n"
                                                      "- **\\* CP index**: The \\*current\\* point.\n"
                                                      "## Sphere\n"
                                                      "- **Size**: Radius.\n")));
  // The first of two entries with the same label wins, and the backticks and bold marks are gone
  // from its text.
  EXPECT_EQ(*cv::ParameterReference("Color plane", "Gamma"), "Exponent of the colour ramp; 1 is linear.");
  EXPECT_EQ(*cv::ParameterReference("Sphere", "Size"), "Radius.");
  EXPECT_EQ(*cv::ParameterReference("Color plane", "* CP index"), "The *current* point.");
  // A leading space in the label asked for does not matter: " * CP index" finds the same entry as
  // "* CP index".
  EXPECT_EQ(*cv::ParameterReference("Color plane", " * CP index"), "The *current* point.");
  // A failed lookup gives a null pointer, not an empty string. An entry above the first topic
  // heading belongs to no topic, and a label is not searched for under other topics.
  EXPECT_EQ(cv::ParameterReference("Color plane", "Orphan"), nullptr);
  EXPECT_EQ(cv::ParameterReference("Sphere", "Gamma"), nullptr);

  // The string table's entry of the id comes first; the reference answers
  // where it has none; the fallback where neither has.
  const cv::HelpText table = cv::ContextHelpFor(176, "Color plane", "Size");
  // The reference also has an entry for Color plane / Size, "Spacing of the grid.", so this title
  // shows that id 176 took precedence.
  EXPECT_EQ(table.title, "Size of the table");
  EXPECT_EQ(table.text, "From the string file.");
  const cv::HelpText reference = cv::ContextHelpFor(170, "Color plane", "Gamma");
  EXPECT_TRUE(reference.found);
  EXPECT_EQ(reference.title, "Gamma");
  EXPECT_EQ(reference.text, "Exponent of the colour ramp; 1 is linear.");
  for (const cv::HelpText& none : {cv::ContextHelpFor(170), cv::ContextHelpFor(170, "Sphere", "Gamma")}) {
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.title, "Context help");
    EXPECT_EQ(none.text, "No help available for this item");
  }
  EXPECT_FALSE(cv::LoadParameterReference(folder.path().string() + "/missing.md"));
  // Sphere / Size was found above, so a load that fails also discards the entries of the earlier
  // one.
  EXPECT_EQ(cv::ParameterReference("Sphere", "Size"), nullptr);
  LoadStringFile(folder.Write("empty.i", "").c_str());
}

// Every block a panel shows: the plug-in classes' own (the tools' too), the standard node
// items, the fluid pages, the object pages and the mesh pages.
std::vector<const ParamBlock*> EveryBlock() {
  // Plug-ins must be scanned before this runs, or the loop adds nothing. The pointers are borrowed
  // from the descriptors and panels.
  std::vector<const ParamBlock*> blocks;
  for (int dll = 0; dll < GetNumberOfPluginDlls(); ++dll) {
    const PluginDll* record = GetPluginDll(dll);
    for (std::size_t c = 0; c < record->class_ids.size(); ++c) {
      // Entry c of categories describes entry c of class_ids. Other categories are skipped before
      // their descriptor is loaded.
      if (record->categories[c] != NT_EMITTER && record->categories[c] != NT_DAEMON && record->categories[c] != NT_TOOL)
        continue;
      const Descriptor* d = LoadedDescriptor(LoadClassDescriptor(record->class_ids[c]));
      if (d && d->param_block) blocks.push_back(d->param_block);
    }
  }
  for (int type : {NT_DAEMON, NT_OBJECT, NT_EMITTER}) blocks.push_back(cv::StandardParamBlock(type));
  cv::FluidPageBlocks& fluid = cv::FluidPages();
  for (const ParamBlock* b : {&fluid.liquid, &fluid.gas, &fluid.dumb, &fluid.elastics, &fluid.statistics})
    blocks.push_back(b);
  cv::ObjectPanelBlocks& object = cv::ObjectPanel();
  for (const ParamBlock* b : {&object.particle, &object.rigid, &object.seaform, &object.texture, &object.display})
    blocks.push_back(b);
  cv::MeshPanelBlocks& mesh = cv::MeshPanelPages();
  // The field, noise and deform blocks are listed whether or not a mesh has a fluid link, since
  // only their topics and labels are read.
  for (const ParamBlock* b : {&mesh.mesh, &mesh.filters, &mesh.clipping, &mesh.texture, &mesh.optimize,
                              &mesh.display, &mesh.field, &mesh.noise, &mesh.deform})
    blocks.push_back(b);
  return blocks;
}

TEST(ParameterReference, EveryParameterOfEveryNodeClassHasItsEntry) {
  SetPluginsFolder(CV_PLUGINS_DIR);
  ASSERT_TRUE(ScanPlugins());
  ASSERT_TRUE(cv::LoadParameterReference(CV_MANUAL_DIR "/parameters.md"));
  const std::vector<const ParamBlock*> blocks = EveryBlock();
  int plugin_classes = 0;
  for (int dll = 0; dll < GetNumberOfPluginDlls(); ++dll) plugin_classes += GetPluginDll(dll)->class_count;
  // Without this check a scan that found no classes could pass, because the built-in blocks alone
  // would be compared.
  ASSERT_GT(plugin_classes, 20) << "the plug-ins were not found in " << CV_PLUGINS_DIR;
  std::string missing;
  for (const ParamBlock* block : blocks) {
    EXPECT_FALSE(block->topic.empty()) << "a block without a topic, first item " << block->items.front()->label;
    for (const auto& item : block->items) {
      const std::string* entry = cv::ParameterReference(block->topic, item->label);
      // An entry with no text counts as missing too. Names are gathered so that one run reports
      // them all.
      if (!entry || entry->empty()) missing += "\n  " + block->topic + " / " + item->label;
    }
  }
  EXPECT_TRUE(missing.empty()) << "parameters without a reference entry:" << missing;
  // Blocks of plug-in classes are reached through their descriptors, so the plug-ins are freed
  // only after the last item is read.
  FreeAllPlugins();
}

}  // namespace
