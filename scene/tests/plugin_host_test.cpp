// The plug-in host against real libraries built for it: scanning, probing and
// its refusals, loading classes, making nodes and tools, unloading and
// reloading.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/creador.h"
#include "scene/cvtool.h"
#include "scene/daemon.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;

// Runs the plug-in host on real shared libraries copied into a temporary folder of the test's own.
// A test first puts libraries there, then scans, which leaves records but no mapped library.
// Loading a class by id maps its library and yields an index into the table of loaded descriptors,
// from which nodes are made. The recording host services collect log lines, message boxes and page
// counts, so refusals can be compared word for word. Whether a library is really gone is asked of
// the dynamic loader as well as of the host's records.
class PluginHost_RecordingHost : public cv::HostServices {
 public:
  // Installs itself on construction and puts the earlier services back on destruction. As a
  // fixture member it is in place before SetUp and still there through TearDown, so messages from
  // the final cleanup land here too.
  PluginHost_RecordingHost() { previous_ = cv::SetHostServices(this); }
  ~PluginHost_RecordingHost() override { cv::SetHostServices(previous_); }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
  // A box with another caption or icon marks the running test as failed, whatever its text.
  int MessageBox(const char* text, const char* caption, int icon) override {
    boxes.push_back(text);
    EXPECT_STREQ(caption, "Corvane");
    EXPECT_EQ(icon, kIconError);
    return 1;
  }
  HWND CreateParamPanel(ParamBlock* block, HWND parent, unsigned short placeholder) override {
    ++pages_built;
    return HostServices::CreateParamPanel(block, parent, placeholder);
  }
  void DestroyParamPanel(ParamBlock*) override { ++pages_destroyed; }

  std::vector<std::string> logs;
  std::vector<std::string> boxes;
  int pages_built = 0;
  int pages_destroyed = 0;

 private:
  cv::HostServices* previous_;
};

// Outlives every library, whose static destructors count into it.
int g_destroyed = 0;

class PluginHostTest : public ::testing::Test {
 protected:
  // The process id and test name keep runs side by side out of each other's folder. Leftovers are
  // removed first, since a stray library would add records and log lines.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvane_plugins_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    SetPluginsFolder(folder_.c_str());
    g_destroyed = 0;
  }
  // Nodes go before the libraries, because their virtual functions live in library code; freeing
  // first would leave the deletes calling into unmapped memory. The folder is removed last.
  void TearDown() override {
    DeleteNodos(NT_ALL);
    ClearSelection();
    FreeAllPlugins();
    fs::remove_all(folder_);
  }

  // Overwrites on purpose, so a test can swap another library in under a name that was already
  // scanned.
  void Put(const char* built, const char* as) { fs::copy_file(built, folder_ / as, fs::copy_options::overwrite_existing); }
  // The letter prefixes fix the scan order, so that a_good.so claims id 202 before b_dup.so offers
  // it again.
  void PutAll() {
    Put(CV_GOOD_PLUGIN, "a_good.so");
    Put(CV_DUP_PLUGIN, "b_dup.so");
    Put(CV_UNKNOWN_PLUGIN, "c_unknown.so");
    Put(CV_NOEXPORT_PLUGIN, "d_noexport.so");
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }
  // RTLD_NOLOAD returns a handle just when the library is already resident and does not map it
  // otherwise. Such a handle still raises the reference count, so it is closed again; without
  // that, the question itself would keep the library loaded.
  bool IsMapped(const char* name) const {
    void* handle = dlopen(Path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }
  PluginDll* Record(const char* file) {
    for (int i = 0; i < GetNumberOfPluginDlls(); ++i)
      if (std::string(GetPluginDll(i)->file_name) == file) return GetPluginDll(i);
    return nullptr;
  }
  // Hands the loaded good library the counter of its static destructors.
  void WatchGood() {
    PluginDll* good = Record("a_good.so");
    ASSERT_TRUE(good && good->module);
    auto watch = reinterpret_cast<void (*)(int*)>(dlsym(good->module, "TestPluginWatch"));
    ASSERT_NE(watch, nullptr);
    watch(&g_destroyed);
  }
  // Loads the class on demand, so the first call maps the library. Returns null if that fails, as
  // an index of -1 leads to no node.
  Nodo* Make(int class_id) {
    Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(class_id)));
    if (node) node->AttachToList();
    return node;
  }

  fs::path folder_;
  PluginHost_RecordingHost host_;
};

TEST_F(PluginHostTest, ScanProbesEveryLibraryInNameOrderWithItsRefusals) {
  // Seven files go in and three records come out: the text file is passed over silently, while the
  // libraries d, e and f leave a log line each instead of a record.
  PutAll();
  Put(CV_PLAIN_LIBRARY, "e_plain.so");
  std::ofstream(folder_ / "f_broken.so") << "not a library";
  std::ofstream(folder_ / "notes.txt") << "ignored";

  ASSERT_TRUE(ScanPlugins());

  ASSERT_EQ(GetNumberOfPluginDlls(), 3);
  EXPECT_STREQ(GetPluginDll(0)->file_name, "a_good.so");
  EXPECT_STREQ(GetPluginDll(1)->file_name, "b_dup.so");
  EXPECT_STREQ(GetPluginDll(2)->file_name, "c_unknown.so");

  const PluginDll& good = *GetPluginDll(0);
  EXPECT_EQ(good.class_count, 3);
  EXPECT_EQ(good.class_ids, (std::vector<int32_t>{201, 202, 203}));
  EXPECT_EQ(good.categories, (std::vector<int32_t>{1, 4, 16}));
  EXPECT_EQ(good.names[1], "GoodEmitter");
  EXPECT_EQ(good.authors[0], "Tester");
  EXPECT_EQ(good.dates[2], "Dec 12 2026");
  EXPECT_EQ(good.versions[0], 1);
  EXPECT_FLOAT_EQ(good.dll_version, 1.0f);
  EXPECT_EQ(good.module, nullptr) << "a probed library is unloaded again";
  EXPECT_EQ(good.find_data.size, fs::file_size(Path("a_good.so")));
  EXPECT_FALSE(IsMapped("a_good.so"));

  // The duplicate loses its middle class and keeps the others in order.
  const PluginDll& dup = *GetPluginDll(1);
  EXPECT_EQ(dup.class_ids, (std::vector<int32_t>{301, 303}));
  const PluginDll& unknown = *GetPluginDll(2);
  EXPECT_EQ(unknown.class_ids, (std::vector<int32_t>{402}));
  EXPECT_FLOAT_EQ(unknown.dll_version, 2.5f);

  const std::vector<std::string> expected_prefix = {
      "Error in B_DUP.SO: Duplicated class id 202",
      "Error in C_UNKNOWN.SO: Unknown class id",
  };
  // One line per refusal, in file order: class 202 in b_dup.so, class 401 in c_unknown.so, then
  // one each for d, e and f.
  ASSERT_EQ(host_.logs.size(), 5u);
  EXPECT_EQ(host_.logs[0], expected_prefix[0]);
  EXPECT_EQ(host_.logs[1], expected_prefix[1]);
  // With a start position of 0, rfind can match at the front alone, which makes it a prefix test;
  // the error text behind the prefix comes from the loader and is not fixed here.
  EXPECT_EQ(host_.logs[2].rfind("D_NOEXPORT.SO does not export a valid ExDllVersion function. Error ", 0), 0u)
      << host_.logs[2];
  EXPECT_NE(host_.logs[2].find("ExDllVersion"), host_.logs[2].rfind("ExDllVersion")) << "the loader's own text follows";
  EXPECT_EQ(host_.logs[3].rfind("e_plain.so does not export a valid ExNumberOfClasses function. Error ", 0), 0u)
      << host_.logs[3];
  EXPECT_EQ(host_.logs[4].rfind("Error in f_broken.so: failed in catching the handle to the module. Error code ", 0), 0u)
      << host_.logs[4];
  EXPECT_GT(host_.logs[4].size(), std::string("Error in f_broken.so: failed in catching the handle to the module. Error code ").size());
}

// An empty plug-ins folder, one that does not exist and a path that names a
// file all find nothing and say so.
TEST_F(PluginHostTest, EmptyOrMissingFolderReportsEveryEmptyList) {
  const fs::path file = folder_ / "not_a_folder";
  std::ofstream(file) << "x";
  for (const fs::path& where : {folder_, folder_ / "missing", file}) {
    SCOPED_TRACE(where.string());
    SetPluginsFolder(where.c_str());
    host_.logs.clear();
    // Finding nothing is no failure: InitPlugins still returns 1.
    EXPECT_EQ(InitPlugins(nullptr), 1);
    EXPECT_EQ(host_.logs, (std::vector<std::string>{"No plugins found.",
                                                     "No daemons found. Use Plugins Manager to find them",
                                                     "No emitters found. Use Plugins Manager to find them"}));
    EXPECT_EQ(GetNumberOfPluginDlls(), 0);
    ASSERT_EQ(daemon_class_combo.items.size(), 1u);
    EXPECT_EQ(daemon_class_combo.items[0].label, " Daemons list");
  }
}

TEST_F(PluginHostTest, ClassCombosAndManagerListFollowScanOrder) {
  PutAll();
  EXPECT_EQ(InitPlugins(nullptr), 1);
  EXPECT_EQ(std::count(host_.logs.begin(), host_.logs.end(), "No daemons found. Use Plugins Manager to find them"), 0);

  auto labels = [](const ClassCombo& c) {
    std::vector<std::string> out;
    for (const auto& item : c.items) out.push_back(item.label + "=" + std::to_string(item.class_id));
    return out;
  };
  // Item 0 is a heading with class id 0, so real classes start at index 1. The refused classes,
  // 401 and the 202 of b_dup.so, do not show up.
  EXPECT_EQ(labels(daemon_class_combo),
            (std::vector<std::string>{" Daemons list=0", "GoodDaemon=201", "DupFirst=301", "Kept=402"}));
  EXPECT_EQ(labels(emitter_class_combo), (std::vector<std::string>{" Emitters list=0", "GoodEmitter=202", "DupLast=303"}));
  EXPECT_EQ(labels(tool_class_combo), (std::vector<std::string>{"Tools list=0", "GoodTool=203"}));
  EXPECT_EQ(FillDaemonClassCombo(), 3);

  std::vector<PluginsListRow> rows = FillPluginsList();
  // Each library gives a heading row plus one row per kept class, with a blank row between
  // libraries: 1 + 3, blank, 1 + 2, blank, 1 + 1, which makes 11 rows.
  ASSERT_EQ(rows.size(), 4u + 1 + 3u + 1 + 2u);
  EXPECT_EQ(rows[0].file, "A_GOOD.SO");
  EXPECT_EQ(rows[1].file, "a_good.so");
  EXPECT_EQ(rows[1].type, "[Daemon]");
  EXPECT_EQ(rows[2].type, "[Emitter]");
  EXPECT_EQ(rows[3].type, "[Tool]");
  EXPECT_EQ(rows[3].id, "203");
  EXPECT_EQ(rows[3].version, "1");
  EXPECT_EQ(rows[4].file, "");
  EXPECT_EQ(rows[5].file, "B_DUP.SO");
}

TEST_F(PluginHostTest, LoadingAClassTwiceGivesTheSameIndexAndOnePage) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  int first = LoadClassDescriptor(202);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(IsMapped("a_good.so"));
  Descriptor* d = LoadedDescriptor(first);
  EXPECT_EQ(d->class_id, 202);
  EXPECT_NE(d->panel, nullptr);
  EXPECT_EQ(LoadClassDescriptor(202), first);
  EXPECT_EQ(LoadedDescriptorCount(), 1);
  EXPECT_EQ(host_.pages_built, 1);

  // The name matches without regard to case, and the new entry goes behind the first one, at index
  // 1.
  EXPECT_EQ(LoadClassDescriptorByName("gooddaemon"), 1);
  EXPECT_EQ(LoadedDescriptor(1)->class_id, 201);
  EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(PluginHostTest, UnknownClassesAndNamesFail) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  EXPECT_EQ(LoadClassDescriptor(999), -1);
  EXPECT_EQ(host_.boxes, (std::vector<std::string>{"Error. Descriptor not found in DLL list"}));
  EXPECT_EQ(LoadClassDescriptorByName("Nothing"), -1);
  EXPECT_EQ(host_.logs.back(), "Error. Item not found.");

  // The library changed after the scan and no longer offers the class: it
  // is not kept loaded for nothing.
  Put(CV_DUP_PLUGIN, "a_good.so");
  // No rescan came between, so the record still lists 201, but the file now holds 301, 202 and
  // 303.
  EXPECT_EQ(LoadClassDescriptor(201), -1);
  EXPECT_EQ(host_.boxes.back(), "Error. Descriptor not found in DLL list");
  EXPECT_FALSE(IsMapped("a_good.so"));
  EXPECT_EQ(GetPluginDll(0)->module, nullptr);

  // The library vanished after the scan.
  fs::remove(Path("a_good.so"));
  EXPECT_EQ(LoadClassDescriptor(201), -1);
  EXPECT_EQ(host_.boxes.back(), "Unexpected error. DLL not found");
  EXPECT_EQ(CreaNodo(LoadedDescriptor(-1)), nullptr);
}

TEST_F(PluginHostTest, ARefusedMiddleClassDoesNotShiftTheOthers) {
  PutAll();
  ASSERT_TRUE(ScanPlugins());
  // In the library's own table 303 stands at position 2, but in the record, where 202 was dropped,
  // at position 1. Asking the library for position 1 would yield DupEmitter, so a record position
  // must not be used as a table position.
  int index = LoadClassDescriptor(303);
  ASSERT_GE(index, 0);
  EXPECT_EQ(LoadedDescriptor(index)->class_id, 303);
  EXPECT_STREQ(LoadedDescriptor(index)->name, "DupLast");
  EXPECT_EQ(LoadedDescriptor(LoadClassDescriptor(402))->class_id, 402);
  // The duplicated id belongs to the library scanned first.
  Descriptor* owner = LoadedDescriptor(LoadClassDescriptor(202));
  EXPECT_STREQ(owner->name, "GoodEmitter");
}

TEST_F(PluginHostTest, DeletingTheLastNodeUnloadsAndReloadRebuildsTheStatics) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  Nodo* emitter = Make(202);
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(emitter->type, static_cast<uint32_t>(NT_EMITTER));
  EXPECT_STREQ(emitter->name, "GoodEmitter01");
  Nodo* second = Make(202);
  // The counter has to be handed over after a node has mapped the library and before the delete
  // that unloads it.
  WatchGood();

  // As a scene record of an older class version would leave it.
  emitter->descriptor->version = 7;
  DeleteNodo(second, false);
  EXPECT_TRUE(IsMapped("a_good.so")) << "another node of the class is left";
  EXPECT_EQ(LoadedDescriptorCount(), 1);

  DeleteNodo(emitter, false);
  EXPECT_FALSE(IsMapped("a_good.so"));
  EXPECT_EQ(Record("a_good.so")->module, nullptr);
  EXPECT_EQ(LoadedDescriptorCount(), 0);
  // The daemon and tool descriptors count as well, though just the emitter class was loaded: all
  // three are statics of one library.
  EXPECT_EQ(g_destroyed, 3) << "every static descriptor was destroyed";
  EXPECT_EQ(host_.pages_destroyed, 1) << "the class page went with its parameter block";

  Nodo* again = Make(202);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->descriptor->version, 1);
  EXPECT_EQ(host_.pages_built, 2) << "the class page is built again";
}

TEST_F(PluginHostTest, ALibraryStaysWhileAnotherOfItsClassesIsInUse) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  Nodo* daemon = Make(201);
  Nodo* emitter = Make(202);
  ASSERT_TRUE(daemon && emitter);
  // Drops the emitter's table entry but not the mapping, since the daemon's code is in the same
  // file.
  DeleteNodo(emitter, false);
  EXPECT_TRUE(IsMapped("a_good.so"));
  EXPECT_EQ(LoadedDescriptorCount(), 1);
  EXPECT_EQ(LoadedDescriptor(0)->class_id, 201);
  DeleteNodo(daemon, false);
  EXPECT_FALSE(IsMapped("a_good.so"));
}

TEST_F(PluginHostTest, UnloadingPurgesDescriptorsWithoutNodes) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  // Loaded for a node that was never made (a refused scene record, a failed
  // console command).
  ASSERT_GE(LoadClassDescriptor(201), 0);
  Nodo* emitter = Make(202);
  DeleteNodo(emitter, false);
  // An unused descriptor does not hold the library, unlike a node or the current tool.
  EXPECT_FALSE(IsMapped("a_good.so"));
  EXPECT_EQ(LoadedDescriptorCount(), 0) << "no table entry may point into an unloaded library";
  EXPECT_GE(LoadClassDescriptor(201), 0);
  EXPECT_EQ(LoadedDescriptor(0)->version, 1);
}

TEST_F(PluginHostTest, TheCurrentToolKeepsItsLibraryLoaded) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_TRUE(ScanPlugins());
  CVTool* tool = SelectTool(203);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(seltool, tool);
  EXPECT_EQ(tool->descriptor->class_id, 203);
  EXPECT_EQ(tool->descriptor->version, 42) << "SetParameterBlock was called";
  EXPECT_EQ(SelectTool(201), nullptr) << "a daemon class makes no tool";
  EXPECT_EQ(seltool, nullptr);

  // The refusal above also cleared the current tool, so it is selected again before checking that
  // it holds the library without any node.
  ASSERT_NE(SelectTool(203), nullptr);
  Nodo* emitter = Make(202);
  DeleteNodo(emitter, false);
  EXPECT_TRUE(IsMapped("a_good.so"));
  FreeAllPlugins();
  EXPECT_EQ(seltool, nullptr);
  EXPECT_FALSE(IsMapped("a_good.so"));
}

TEST_F(PluginHostTest, RescanIsRefusedWhilePluginNodesExist) {
  PutAll();
  ASSERT_TRUE(ScanPlugins());
  Nodo* daemon = Make(201);
  ASSERT_NE(daemon, nullptr);
  const std::string before = GetPluginsFolder();

  EXPECT_FALSE(RescanPlugins("/nonexistent"));
  EXPECT_EQ(host_.boxes, (std::vector<std::string>{
                             "Sorry, emitters and/or daemons exist in the current scene\nYou must remove them before scanning for plugins"}));
  EXPECT_EQ(GetNumberOfPluginDlls(), 3) << "the records are unchanged";
  EXPECT_EQ(GetPluginsFolder(), before);
  EXPECT_FALSE(ScanPlugins());
  EXPECT_TRUE(IsMapped("a_good.so"));

  DeleteNodo(daemon, false);
  host_.logs.clear();
  EXPECT_TRUE(RescanPlugins(folder_.c_str()));
  EXPECT_EQ(GetNumberOfPluginDlls(), 3);
}

TEST_F(PluginHostTest, DaemonsPanelCreatesSelectsAndDeletesDaemons) {
  Put(CV_GOOD_PLUGIN, "a_good.so");
  ASSERT_EQ(InitPlugins(nullptr), 1);
  // The emitter exists before the daemon, because the test expects a new daemon to be linked to it
  // on creation.
  Nodo* emitter = Make(202);
  daemon_class_combo.selected = 1;
  Daemon* first = cv::CreateDaemonOfClass(201);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(daemon_class_combo.selected, 0);
  EXPECT_EQ(seldaemon, first);
  EXPECT_STREQ(first->name, "GoodDaemon01");
  EXPECT_GE(emitter->GetRefNodeIndex(first), 0) << "the only emitter links the new daemon";
  EXPECT_EQ(first->GetLinkTypes(), NT_EMITTER);
  EXPECT_EQ(cv::CreateDaemonOfClass(202), nullptr) << "an emitter class makes no daemon";

  cv::CreateDaemonOfClass(201);
  cv::CreateDaemonOfClass(201);
  cv::SelectAllDaemons();
  EXPECT_EQ(GetNumberOfSelected(), 3);
  // Puts an emitter into the selection beside the three daemons, to show that the delete picks out
  // daemons alone and leaves the emitter.
  emitter->AddToSelection(true);
  cv::DeleteSelectedDaemons();
  EXPECT_EQ(GetNumberOfNodes(NT_DAEMON), 0);
  EXPECT_EQ(GetNumberOfNodes(NT_EMITTER), 1);
  // Links to the deleted daemons are gone with them; a leftover would point at a deleted node.
  EXPECT_EQ(emitter->ref_count, 0);
  EXPECT_TRUE(IsMapped("a_good.so")) << "the emitter still uses the library";
}

TEST_F(PluginHostTest, FreeAllPluginsUnloadsEveryLibrary) {
  PutAll();
  ASSERT_TRUE(ScanPlugins());
  // Two libraries are mapped without a single node, so unloading them cannot depend on a node
  // being deleted.
  ASSERT_GE(LoadClassDescriptor(201), 0);
  ASSERT_GE(LoadClassDescriptor(402), 0);
  EXPECT_TRUE(IsMapped("a_good.so"));
  EXPECT_TRUE(IsMapped("c_unknown.so"));
  FreeAllPlugins();
  EXPECT_FALSE(IsMapped("a_good.so"));
  EXPECT_FALSE(IsMapped("c_unknown.so"));
  EXPECT_EQ(LoadedDescriptorCount(), 0);
}

}  // namespace
