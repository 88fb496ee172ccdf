// The command console against the engine: options, the command table, help,
// scripts, the input field's pieces, and what load, import, clean, create and
// setparam do to the scene.

#include "shell/console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fluid/run_control.h"
#include "shell_test_util.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"

namespace fs = std::filesystem;

namespace {

// Each row gives one argument string and what looking up the option in it must yield. An option's
// name matches in either case but only as a whole word, so "-ff x" holds no "-f". An option at the
// end of the text counts as found with an empty value, which differs from one that is absent.
// Quotes keep spaces inside a value, a missing closing quote ends the value at the line end, and
// the line end itself is never part of it.
TEST(ConsoleOptionTest, FindsOptionValues) {
  struct Case {
    const char* arguments;
    const char* option;
    bool found;
    const char* value;
  } cases[] = {
      {"-f scene.cvn", "-f", true, "scene.cvn"},
      {"-F scene.cvn", "-f", true, "scene.cvn"},
      {"-f \"/my scenes/a b.cvn\" -x 1", "-f", true, "/my scenes/a b.cvn"},
      {"-f \"quoted\"", "-f", true, "quoted"},
      {"-f \"never closed\r\n", "-f", true, "never closed"},
      {"-f", "-f", true, ""},
      {"-f \n", "-f", true, ""},
      {"-id Gravity -n G1", "-n", true, "G1"},
      {"-id Gravity -n G1\r\n", "-n", true, "G1"},
      {"-id Gravity", "-n", false, ""},
      {"-ff x", "-f", false, ""},
      {"", "-f", false, ""},
  };
  for (const Case& c : cases) {
    // The filler makes the rows with an empty value meaningful: the lookup has to write an empty
    // string, not just return true. For absent options the buffer is not checked.
    char value[64] = "untouched";
    EXPECT_EQ(GetConsoleOption(c.arguments, c.option, value, sizeof value), c.found) << c.arguments;
    if (c.found) {
      EXPECT_STREQ(value, c.value) << c.arguments;
    }
  }
  // Values are cut to the buffer.
  char small[5];
  // Five bytes hold four characters and the terminating zero, so "123456789" becomes "1234". The
  // quoted value below is cut by the same count, with its space taking one of the four places.
  EXPECT_TRUE(GetConsoleOption("-v 123456789", "-v", small, sizeof small));
  EXPECT_STREQ(small, "1234");
  EXPECT_TRUE(GetConsoleOption("-v \"12 456789\"", "-v", small, sizeof small));
  EXPECT_STREQ(small, "12 4");
}

// A scene emptied before and after each test, with the test plug-in library
// (classes GoodDaemon and GoodEmitter) in the plug-ins folder.
class ConsoleTest : public ::testing::Test {
 protected:
  // The library has to be in the folder before ScanPlugins looks there. The log is emptied last,
  // so that nothing logged during set-up reaches a test's expected list. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    fs::create_directories(dir_ / "plugins");
    fs::copy_file(CV_GOOD_PLUGIN, dir_ / "plugins/good.so");
    SetPluginsFolder((dir_ / "plugins").c_str());
    ASSERT_TRUE(ScanPlugins());
    ASSERT_TRUE(NewScene());
    spy_.logs.clear();
  }
  void TearDown() override {
    // The hooks outlive a single test, so a fluid_block installed by one would otherwise still
    // answer in the next.
    cv::ConsoleHooksOf() = cv::ConsoleHooks();
    NewScene();
  }
  std::string Write(const std::string& name, const std::string& text) { return folder_.Write(name, text); }
  std::vector<std::string> Logs() const { return spy_.logs; }

  shelltest::TempFolder folder_{"cv_console_"};
  // Bound to the path folder_ gives, so folder_ must stay declared above it: members are
  // initialised in the order of their declaration.
  const fs::path& dir_ = folder_.path();
  shelltest::LogSpy spy_;
};

TEST_F(ConsoleTest, UnknownWordsBlankLinesAndCase) {
  RunConsoleCommand("frobnicate now");
  RunConsoleCommand("");
  RunConsoleCommand("   \t ");
  RunConsoleCommand("\n");
  // Four commands, one message: empty and blank lines are passed over silently, and the error
  // quotes only the first word, without "now".
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Syntax error: 'frobnicate' command unknown"}));
  spy_.logs.clear();
  for (const char* line : {"help load", "HELP LOAD", "Help Load", "  help load"}) RunConsoleCommand(line);
  EXPECT_EQ(Logs(), std::vector<std::string>(4, "Use: load -f workspace\t"));
}

TEST_F(ConsoleTest, HelpListsCommandsOrShowsUsage) {
  RunConsoleCommand("help");
  RunConsoleCommand("help\r\n");  // a script line's end is no argument
  RunConsoleCommand("help setparam");
  RunConsoleCommand("help create");
  // Help on an unknown command is no error: it logs an empty line, the last entry of the expected
  // list.
  RunConsoleCommand("help nothing");
  const std::string list = "load\timport\thelp\tclean\tcreate\tsetparam\t";
  EXPECT_EQ(Logs(), (std::vector<std::string>{list, "help [command] for more information", list,
                                              "help [command] for more information",
                                              "Use: setparam -n nodestring -p param -v value\t",
                                              "Use: create -id id [-n name]\t", ""}));
}

TEST_F(ConsoleTest, InputRunsOnlyPiecesEndedBySemicolons) {
  // The last "help" has no semicolon after it and stays unrun, so two messages come from three
  // pieces.
  RunConsoleInput("help clean;help import;help");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Use: clean\t", "Use: import -f object_file\t"}));
  spy_.logs.clear();
  RunConsoleInput("help");
  EXPECT_TRUE(Logs().empty());
}

TEST_F(ConsoleTest, ScriptsRunEachLineOnce) {
  RunConsoleScript(Write("s1.txt", "help clean\n\n   \nhelp load\n").c_str());
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Use: clean\t", "Use: load -f workspace\t"}));
  spy_.logs.clear();
  // A line longer than the limit is cut; its rest never runs on its own.
  RunConsoleScript(Write("s2.txt", "help clean" + std::string(80, ' ') + "bogus\r\nhelp import").c_str());
  // The first line has 10 + 80 + 5 = 95 characters. Were its cut end taken as a line of its own,
  // "bogus" would add an unknown command error here. The last line runs although no line end
  // closes it.
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Use: clean\t", "Use: import -f object_file\t"}));
  spy_.logs.clear();
  RunConsoleScript((dir_ / "none.txt").c_str());
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Error reading file"}));
}

TEST_F(ConsoleTest, CreateMakesAndSelectsPluginNodes) {
  // In the first command -id is absent, in the second it is present but empty. Neither creates a
  // node, and only one message comes from the two.
  RunConsoleCommand("create -n X");
  RunConsoleCommand("create -id");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"<-id> missing"}));
  EXPECT_EQ(root, nullptr);

  spy_.logs.clear();
  RunConsoleCommand("create -id NoSuchClass -n X");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Error. Item not found.", "Item not found"}));
  EXPECT_EQ(root, nullptr);

  // A tool class is no item of the scene: refused, nothing created.
  spy_.logs.clear();
  RunConsoleCommand("create -id GoodTool -n T");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Item not found"}));
  EXPECT_EQ(root, nullptr);
  // The same refusal one level down: the tool's class descriptor loads, but CreaNodo makes no node
  // from it.
  EXPECT_EQ(CreaNodo(LoadedDescriptor(LoadClassDescriptorByName("GoodTool"))), nullptr);

  // Set away from 0 so that the check below proves that creating a daemon resets the combo.
  daemon_class_combo.selected = 2;
  RunConsoleCommand("create -id gooddaemon -n G1");
  Nodo* daemon = GetNode("G1");
  ASSERT_NE(daemon, nullptr);
  EXPECT_EQ(daemon->type, static_cast<uint32_t>(NT_DAEMON));
  EXPECT_EQ(selnodo, daemon);
  EXPECT_EQ(static_cast<Nodo*>(seldaemon), daemon);
  EXPECT_EQ(daemon_class_combo.selected, 0);

  // A lambda without captures can still reach a static local. Its initialiser runs only once per
  // process, so the assignment below clears it again when the test is repeated.
  static Creador* registered = nullptr;
  registered = nullptr;
  cv::EmitterPanelHooks().add_new_emitter = [](Creador* e) { registered = e; };
  RunConsoleCommand("create -id GoodEmitter -n \"Emitter one\"");
  // TearDown resets the console's hooks but not this one, so it is taken out here.
  cv::EmitterPanelHooks().add_new_emitter = nullptr;
  Nodo* emitter = GetNode("Emitter one");
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->type, static_cast<uint32_t>(NT_EMITTER));
  EXPECT_EQ(selnodo, emitter);
  EXPECT_EQ(static_cast<Nodo*>(selcrea), emitter);
  EXPECT_EQ(static_cast<Nodo*>(registered), emitter);

  // Without -n the node keeps the name it was given.
  RunConsoleCommand("create -id GoodDaemon");
  EXPECT_EQ(GetNumberOfNodes(NT_DAEMON), 2);
}

// The fluid parameter block of the test: one item per type, bound to the
// variables of the emitter asked for.
struct FluidVars {
  float viscosity = 1.0f;
  int32_t steps = 3;
  bool elastic = false;
  int32_t kind = 1;
};
// Keyed by the emitter's address, with defaults made on first use. References into a std::map stay
// valid while other entries are added, so the pointers bound to the block hold until the map is
// cleared.
std::map<Creador*, FluidVars> fluid_vars;
ItemList kinds[3];
// The items are added on the first call only, but every call binds them anew. The one block
// therefore points at the variables of the emitter last asked for: after a call for E2, its item
// 164 writes E2's viscosity and no longer E1's.
ParamBlock* TestFluidBlock(Creador* emitter) {
  static ParamBlock block;
  if (block.count == 0) {
    kinds[0].Set("Gas", 1);
    kinds[1].Set("Liquid", 2);
    kinds[2].Set("", 0);
    block.AddItem(164, "Viscosity", PIT_FLOAT, 0.0f, 100.0f, 0.1f);
    block.AddItem(165, "Steps", PIT_INT, 1.0f, 10.0f, 1.0f);
    block.AddItem(166, "Elastic", PIT_BOOL, 0, 0, 0);
    block.AddItem(167, "Kind", PIT_CHOICE, kinds);
  }
  FluidVars& v = fluid_vars[emitter];
  block.SetItem(164, &v.viscosity, true);
  block.SetItem(165, &v.steps, true);
  block.SetItem(166, &v.elastic, true);
  block.SetItem(167, &v.kind, true);
  return &block;
}

TEST_F(ConsoleTest, SetParamWritesTheNamedEmittersFluidParameter) {
  fluid_vars.clear();
  cv::ConsoleHooksOf().fluid_block = TestFluidBlock;
  RunConsoleCommand("create -id GoodEmitter -n E1");
  RunConsoleCommand("create -id GoodEmitter -n E2");
  RunConsoleCommand("create -id GoodDaemon -n D1");
  // The cast is unchecked and holds because E1 was created from an emitter class. The pointer is
  // also the key into fluid_vars.
  auto* e1 = static_cast<Creador*>(GetNode("E1"));
  auto* e2 = static_cast<Creador*>(GetNode("E2"));
  spy_.logs.clear();

  RunConsoleCommand("setparam -n E1 -p viscosity -v 2.5");
  RunConsoleCommand("setparam -n E1 -p STEPS -v 7");
  RunConsoleCommand("setparam -n E1 -p Elastic -v 1");
  // A choice is given by its entry's name, in any case, and stores that entry's number: "liquid"
  // turns the initial 1 into 2.
  RunConsoleCommand("setparam -n E1 -p Kind -v liquid");
  RunConsoleCommand("setparam -n E2 -p Viscosity -v 0.5\n");
  EXPECT_TRUE(Logs().empty());
  EXPECT_FLOAT_EQ(fluid_vars[e1].viscosity, 2.5f);
  EXPECT_EQ(fluid_vars[e1].steps, 7);
  EXPECT_TRUE(fluid_vars[e1].elastic);
  EXPECT_EQ(fluid_vars[e1].kind, 2);
  EXPECT_FLOAT_EQ(fluid_vars[e2].viscosity, 0.5f);

  // Refused values leave the parameter alone; a value the parameter does
  // not take says so.
  RunConsoleCommand("setparam -n E1 -p Steps -v 11");      // above the range
  RunConsoleCommand("setparam -n E1 -p Viscosity -v 3x");  // not a number
  RunConsoleCommand("setparam -n E1 -p Viscosity -v nan");  // no finite number
  RunConsoleCommand("setparam -n E1 -p Kind -v Plasma");   // no such entry
  RunConsoleCommand("setparam -n E1 -p Viscosity");        // no value
  RunConsoleCommand("setparam -p Viscosity -v 4");         // no node
  // Seven commands but four messages: a missing value, a missing node name and a node that is no
  // emitter are passed over without a word.
  RunConsoleCommand("setparam -n D1 -p Viscosity -v 4");   // not an emitter
  // Starts with the quote that closes the refused value, since each expected text below opens it
  // after the parameter's name.
  const char* takes = "\" is not a value it takes; the value stays";
  EXPECT_EQ(Logs(), (std::vector<std::string>{std::string("Steps: \"11") + takes,
                                              std::string("Viscosity: \"3x") + takes,
                                              std::string("Viscosity: \"nan") + takes,
                                              std::string("Kind: \"Plasma") + takes}));
  spy_.logs.clear();
  EXPECT_EQ(fluid_vars[e1].steps, 7);
  EXPECT_FLOAT_EQ(fluid_vars[e1].viscosity, 2.5f);
  EXPECT_EQ(fluid_vars[e1].kind, 2);

  // A name that matches no node is reported, unlike the omitted name and the daemon above.
  RunConsoleCommand("setparam -n Nobody -p Viscosity -v 4");
  RunConsoleCommand("setparam -n E1 -p Colour -v 4");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Error. Item not found", "Error in ParamBlock: item not found"}));
}

TEST_F(ConsoleTest, LoadAndCleanReplaceTheScene) {
  RunConsoleCommand("create -id GoodDaemon -n Saved");
  const std::string folder = (dir_ / "my scenes").string();
  fs::create_directories(folder);
  const std::string path = folder + "/a b.cvn";
  // Saved before Extra exists, so the file holds one daemon and loading it must bring the count
  // from 2 back to 1.
  ASSERT_TRUE(SaveWorkspace(path.c_str()));
  RunConsoleCommand("create -id GoodDaemon -n Extra");
  ASSERT_EQ(GetNumberOfNodes(NT_DAEMON), 2);

  // Both the folder and the file name contain a space, so the path has to be quoted to arrive
  // whole.
  RunConsoleCommand(("Load -f \"" + path + "\"").c_str());
  EXPECT_STREQ(scene_file, path.c_str());
  EXPECT_EQ(GetNumberOfNodes(NT_DAEMON), 1);
  EXPECT_NE(GetNode("Saved"), nullptr);
  EXPECT_EQ(GetNode("Extra"), nullptr);

  // Without a path nothing happens.
  RunConsoleCommand("load -f");
  RunConsoleCommand("load");
  EXPECT_EQ(GetNumberOfNodes(NT_DAEMON), 1);

  RunConsoleCommand("clean");
  EXPECT_EQ(root, nullptr);
  // Clean also forgets the path that load had stored.
  EXPECT_STREQ(scene_file, "");
}

TEST_F(ConsoleTest, ImportReadsAnObjectFile) {
  const std::string path = Write("objects/tri angle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  RunConsoleCommand("import -f");
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 0);
  // The file's three vertices and one face must become a single object node, where the command
  // without a path created none.
  RunConsoleCommand(("import -f \"" + path + "\"").c_str());
  EXPECT_EQ(GetNumberOfNodes(NT_OBJECT), 1);
}

}  // namespace
