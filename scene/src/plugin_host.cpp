// The plug-in host on top of the dynamic loader: scanning and probing the
// plug-ins folder, loading classes, building class pages, releasing libraries.

#include "scene/plugin_host.h"

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/paths.h"
#include "scene/cvtool.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_api.h"

namespace fs = std::filesystem;

// Finds plug-in libraries, records the classes they export and opens them again when a class is
// needed. A scan opens each .so file of the folder, copies its class ids and texts into a record
// and closes it. LoadClassDescriptor later reopens the library through that record and adds the
// live descriptor to the loaded table. Those descriptors hold only while their library stays open,
// so unloading removes the table entries first and is skipped for a library whose classes are
// still in use.
ClassCombo daemon_class_combo;
ClassCombo emitter_class_combo;
ClassCombo tool_class_combo;

namespace cv {

// Built on first call, so static initializers in other sources can set hooks whatever order they
// run in.
PluginHostHooks& PluginHooks() {
  static PluginHostHooks hooks;
  return hooks;
}

}  // namespace cv

namespace {
// Deleting the last node of a class releases its library.
const bool g_release_hook_set = (cv::NodeHooks().release_plugin_class = FreePluginIfUnused, true);
}  // namespace

namespace {

constexpr std::size_t kFolderMax = 256;
constexpr const char* kCaption = "Corvane";

// One entry of the loaded-descriptor table and the library it lives in, so
// that unloading a library takes its descriptors out of the table.
struct LoadedClass {
  // Belongs to the library and must not be used once dll->module is closed.
  Descriptor* descriptor;
  PluginDll* dll;
};

std::string& Folder() {
  static std::string folder = cv::DefaultPluginsFolder();
  return folder;
}

// The records are held by pointer so that their addresses stay put when the vector grows;
// LoadedClass::dll relies on this.
std::vector<std::unique_ptr<PluginDll>>& Dlls() {
  static std::vector<std::unique_ptr<PluginDll>> dlls;
  return dlls;
}

std::vector<LoadedClass>& Loaded() {
  static std::vector<LoadedClass> loaded;
  return loaded;
}

// Libraries are always loaded by absolute path, never through the current
// folder or the loader's search path.
std::string LibraryPath(const char* file_name) {
  std::error_code ec;
  fs::path path = fs::path(Folder()) / file_name;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).string();
}

void* OpenLibrary(const char* file_name) {
  // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call.
  // RTLD_LOCAL keeps the equally named exports of different plug-ins apart.
  return dlopen(LibraryPath(file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

const char* LoaderError() {
  // Reading the text also clears it, so a second call in a row gives "unknown error".
  const char* text = dlerror();
  return text ? text : "unknown error";
}

// Looks an export up; the loader's error text is left for LoaderError.
void* FindExport(void* module, const char* name) {
  // Drops any older error, so the text read next belongs to this lookup.
  dlerror();
  return dlsym(module, name);
}

std::string Upper(const char* text) {
  std::string s(text);
  // toupper is undefined for negative values, which a plain char above 127 can be; hence the cast
  // through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A fixed-size text of a descriptor, which need not be terminated.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

bool HeldByEarlierLibrary(int class_id) {
  for (const auto& dll : Dlls())
    for (int32_t id : dll->class_ids)
      if (id == class_id) return true;
  return false;
}

// The record that lists a class id and the class's place in it.
PluginDll* FindRecord(int class_id, int* position) {
  // The first record in scan order wins. When no record lists the id, position is left untouched.
  for (const auto& dll : Dlls())
    for (int j = 0; j < dll->class_count; ++j)
      if (dll->class_ids[j] == class_id) {
        if (position) *position = j;
        return dll.get();
      }
  return nullptr;
}

bool ListsClass(const PluginDll& dll, int class_id) {
  return std::find(dll.class_ids.begin(), dll.class_ids.end(), class_id) != dll.class_ids.end();
}

// A node still linked from root counts as a user, so the last node of a class has to leave the
// list before FreePluginIfUnused can release the library.
bool ClassesInUse(const PluginDll& dll) {
  for (Nodo* n = root; n; n = n->next)
    if ((n->type & (NT_DAEMON | NT_EMITTER)) && n->descriptor && ListsClass(dll, n->descriptor->class_id))
      return true;
  // The current tool's code lives in its library too.
  return seltool && seltool->descriptor && ListsClass(dll, seltool->descriptor->class_id);
}

void Unload(PluginDll& dll) {
  // A null module marks a closed library, so unloading twice does nothing the second time.
  if (!dll.module) return;
  auto& loaded = Loaded();
  loaded.erase(std::remove_if(loaded.begin(), loaded.end(), [&](const LoadedClass& c) { return c.dll == &dll; }),
               loaded.end());
  dlclose(dll.module);
  // LoadClassDescriptor takes the null as the sign to open the library again.
  dll.module = nullptr;
}

HWND PageFor(int category) {
  const cv::PluginHostHooks& hooks = cv::PluginHooks();
  switch (category) {
    case NT_DAEMON: return hooks.daemon_page;
    case NT_EMITTER: return hooks.emitter_page;
    case NT_TOOL: return hooks.tool_page;
    default: return nullptr;
  }
}

bool RefuseWhilePluginNodes() {
  // A current tool does not block the scan, because FreeAllPlugins destroys it before closing its
  // library.
  if (GetNumberOfNodes(NT_DAEMON | NT_EMITTER) == 0) return false;
  CVMessageBox("Sorry, emitters and/or daemons exist in the current scene\nYou must remove them before scanning for plugins",
               kCaption, kIconError);
  return true;
}

int FillCombo(ClassCombo& combo, const char* first, int category) {
  combo.items.clear();
  // Item 0 is a heading with id 0 and is left out of the returned count: two daemon classes give
  // three items and a result of 2.
  combo.items.push_back({first, 0});
  int added = 0;
  for (const auto& dll : Dlls())
    for (int j = 0; j < dll->class_count; ++j)
      if (dll->categories[j] == category) {
        combo.items.push_back({dll->names[j], dll->class_ids[j]});
        ++added;
      }
  // The old selection may lie beyond the new list, so it goes back to the heading before the hook
  // tells the panels.
  combo.selected = 0;
  if (cv::PluginHooks().combos_changed) cv::PluginHooks().combos_changed();
  return added;
}

void FillClassCombos() {
  if (FillDaemonClassCombo() == 0) CVMessage("No daemons found. Use Plugins Manager to find them");
  if (FillEmitterClassCombo() == 0) CVMessage("No emitters found. Use Plugins Manager to find them");
  FillToolClassCombo();
}

PluginFileInfo InfoOf(const fs::directory_entry& entry) {
  PluginFileInfo info;
  std::error_code ec;
  info.size = entry.file_size(ec);
  auto written = entry.last_write_time(ec);
  // The code tested here is the one from last_write_time; if that call failed, modified keeps its
  // initial value.
  if (!ec) {
    // The file clock may count from another epoch, so the time is converted to the system clock
    // before it is cut to whole seconds.
    auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
    info.modified = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  }
  return info;
}

}  // namespace

void SetPluginsFolder(const char* folder) {
  // Reads at most kFolderMax bytes, so a full buffer without a terminator is accepted; null gives
  // an empty folder.
  Folder() = folder ? std::string(folder, strnlen(folder, kFolderMax)) : std::string();
}

// The pointer goes stale when SetPluginsFolder changes the text.
const char* GetPluginsFolder() { return Folder().c_str(); }

int GetNumberOfPluginDlls() { return static_cast<int>(Dlls().size()); }

// The record stays owned by the host and is destroyed by the next scan that goes ahead.
PluginDll* GetPluginDll(int index) {
  if (index < 0 || index >= GetNumberOfPluginDlls()) return nullptr;
  return Dlls()[index].get();
}

// ---- scanning ----

PluginDll* ProbePluginDll(const char* file_name) {
  if (!file_name) return nullptr;
  auto record = std::make_unique<PluginDll>();
  std::snprintf(record->file_name, sizeof record->file_name, "%s", file_name);

  void* module = OpenLibrary(file_name);
  if (!module) {
    CVMessage("Error in %s: failed in catching the handle to the module. Error code %s", file_name, LoaderError());
    return nullptr;
  }
  const std::string upper = Upper(file_name);
  // The message is built before dlclose, which could replace the loader's error text. The
  // unfinished record is freed by its unique_ptr on return.
  auto refuse = [&](const char* shown, const char* function) -> PluginDll* {
    CVMessage("%s does not export a valid %s function. Error %s", shown, function, LoaderError());
    dlclose(module);
    return nullptr;
  };

  auto number_of_classes = reinterpret_cast<ExNumberOfClassesFn>(FindExport(module, "ExNumberOfClasses"));
  if (!number_of_classes) return refuse(file_name, "ExNumberOfClasses");
  // A count of zero or less skips the class loop, and the library still gets a record, with no
  // classes.
  const int n = number_of_classes();
  auto dll_version = reinterpret_cast<ExDllVersionFn>(FindExport(module, "ExDllVersion"));
  if (!dll_version) return refuse(upper.c_str(), "ExDllVersion");
  record->dll_version = dll_version();
  auto class_desc = reinterpret_cast<ExClassDescFn>(FindExport(module, "ExClassDesc"));
  if (!class_desc) return refuse(upper.c_str(), "ExClassDesc");

  for (int i = 0; i < n; ++i) {
    const Descriptor* d = class_desc(i);
    if (!d) continue;
    if (d->category != NT_DAEMON && d->category != NT_EMITTER && d->category != NT_TOOL) {
      CVMessage("Error in %s: Unknown class id", upper.c_str());
      continue;
    }
    if (HeldByEarlierLibrary(d->class_id)) {
      CVMessage("Error in %s: Duplicated class id %d", upper.c_str(), d->class_id);
      continue;
    }
    // These vectors run in parallel: entry j of each describes the same class, so they must grow
    // together.
    record->categories.push_back(d->category);
    record->class_ids.push_back(d->class_id);
    // The texts are copied because the descriptor's memory goes away with the library at the
    // dlclose below.
    record->names.push_back(Text(d->name));
    record->descriptions.push_back(Text(d->description));
    record->authors.push_back(Text(d->author));
    record->dates.push_back(Text(d->date));
    record->versions.push_back(d->version);
    // Keeps the library's own number for the class, since skipped classes shift the positions. If
    // class 1 of 0, 1, 2 is refused, indices holds 0 and 2, and position 1 still reaches class 2.
    record->indices.push_back(i);
  }
  record->class_count = static_cast<int32_t>(record->class_ids.size());
  dlclose(module);
  // Ownership passes to the caller; ScanPlugins puts the pointer into the table of records.
  return record.release();
}

bool ScanPlugins() {
  // Nodes point at descriptors inside the loaded libraries.
  if (RefuseWhilePluginNodes()) return false;
  // Must come before the records are cleared: they hold the module handles, and the loaded table
  // points at them.
  FreeAllPlugins();
  Dlls().clear();

  std::vector<fs::directory_entry> found;
  std::error_code ec;
  // A plug-ins folder that is missing (or no folder) finds nothing, as an
  // empty one does, and says so.
  fs::directory_iterator it(Folder(), ec);
  // An error while reading the folder ends the walk and keeps the entries found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A separate error code, so one unreadable entry is skipped without stopping the walk.
    std::error_code kind;
    if (entry.path().extension() == ".so" && entry.is_regular_file(kind)) found.push_back(entry);
  }
  if (found.empty()) {
    CVMessage("No plugins found.");
    // The old records are already gone here, so the class lists end up with their headings alone.
    return false;
  }
  // Directory order is unspecified. Sorting by name fixes which library keeps a duplicated class
  // id: with id 7 in both a.so and b.so, a.so keeps it.
  std::sort(found.begin(), found.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& entry : found) {
    PluginDll* record = ProbePluginDll(entry.path().filename().c_str());
    if (!record) continue;
    record->find_data = InfoOf(entry);
    Dlls().emplace_back(record);
  }
  // True means that library files were found, even if each one failed its probe.
  return true;
}

int InitPlugins(HWND) {
  ScanPlugins();
  FillClassCombos();
  return 1;
}

bool RescanPlugins(const char* folder) {
  // Tested before the folder is changed, so a refusal leaves both the folder and the records as
  // they were.
  if (RefuseWhilePluginNodes()) return false;
  SetPluginsFolder(folder);
  bool found = ScanPlugins();
  FillClassCombos();
  return found;
}

// ---- classes ----

bool Descriptor::CreateParam(void*, HWND parent) {
  // Class pages are parameter lists; this platform has no dialog templates
  // inside libraries.
  if (dialog_id != 0 || !param_block) {
    panel = nullptr;
    return false;
  }
  // Loading the class again while its library stayed loaded keeps its page.
  if (panel && param_block->list == panel) return true;
  panel = param_block->CreateParamBlock(parent, param_callback, 0);
  return panel != nullptr;
}

// Returns an index into the loaded table, or -1 after a message. The index can shift once an
// earlier entry is removed.
int LoadClassDescriptor(int class_id) {
  auto& loaded = Loaded();
  for (std::size_t i = 0; i < loaded.size(); ++i)
    if (loaded[i].descriptor->class_id == class_id) return static_cast<int>(i);

  int position = 0;
  PluginDll* dll = FindRecord(class_id, &position);
  if (!dll) {
    CVMessageBox("Error. Descriptor not found in DLL list", kCaption, kIconError);
    return -1;
  }
  // Other classes may already keep this library open, and then a failure below must leave it open
  // for them.
  const bool opened_here = !dll->module;
  if (opened_here) {
    dll->module = OpenLibrary(dll->file_name);
    if (!dll->module) {
      CVMessageBox("Unexpected error. DLL not found", kCaption, kIconError);
      return -1;
    }
  }
  // The library may have changed since the scan: take only the class asked for.
  auto class_desc = reinterpret_cast<ExClassDescFn>(FindExport(dll->module, "ExClassDesc"));
  Descriptor* d = class_desc ? class_desc(dll->indices[position]) : nullptr;
  if (!d || d->class_id != class_id) {
    CVMessageBox("Error. Descriptor not found in DLL list", kCaption, kIconError);
    // Nothing of a library opened for this class is in use.
    if (opened_here) Unload(*dll);
    return -1;
  }
  loaded.push_back({d, dll});
  // A node class's page edits the nodes of that class alone (a tool's page
  // edits the tool, no node).
  if (d->param_block && (d->category == NT_DAEMON || d->category == NT_EMITTER)) {
    // The category doubles as a node type bit, so it serves directly as the mask of nodes the page
    // edits.
    d->param_block->node_types = static_cast<uint32_t>(d->category);
    d->param_block->class_page = true;
  }
  HWND parent = PageFor(d->category);
  // The result is not checked: a class whose page could not be made still counts as loaded.
  if (d->category == NT_DAEMON || d->category == NT_EMITTER || d->category == NT_TOOL) d->CreateParam(dll->module, parent);
  return static_cast<int>(loaded.size() - 1);
}

// The match ignores case and takes the first class in scan order; a null name ends in the same
// message as an unknown one.
int LoadClassDescriptorByName(const char* class_name) {
  if (class_name)
    for (const auto& dll : Dlls())
      for (int j = 0; j < dll->class_count; ++j)
        if (strcasecmp(dll->names[j].c_str(), class_name) == 0) return LoadClassDescriptor(dll->class_ids[j]);
  CVMessage("Error. Item not found.");
  return -1;
}

Descriptor* LoadedDescriptor(int index) {
  if (index < 0 || index >= LoadedDescriptorCount()) return nullptr;
  return Loaded()[index].descriptor;
}

int LoadedDescriptorCount() { return static_cast<int>(Loaded().size()); }

// ---- releasing ----

void Nodo::CheckDescriptorInUse() {
  // Drops the table entry when no other node shares the descriptor. This node is skipped in the
  // search, so the call works while it is still linked. The library stays open; closing it is left
  // to FreePluginIfUnused.
  if (!descriptor) return;
  for (Nodo* n = root; n; n = n->next)
    if (n != this && (n->type & (NT_DAEMON | NT_EMITTER)) && n->descriptor == descriptor) return;
  auto& loaded = Loaded();
  auto at = std::find_if(loaded.begin(), loaded.end(), [&](const LoadedClass& c) { return c.descriptor == descriptor; });
  if (at != loaded.end()) loaded.erase(at);
}

void FreePluginIfUnused(int class_id) {
  PluginDll* dll = FindRecord(class_id, nullptr);
  // An id no record lists is ignored. One class in use keeps the whole library open, along with
  // its other classes.
  if (!dll || ClassesInUse(*dll)) return;
  Unload(*dll);
}

void FreeAllPlugins() {
  // The tool's code lives in a library, so the tool must be destroyed before any library is
  // closed.
  DestroyCurrentTool();
  for (auto& dll : Dlls()) Unload(*dll);
  Loaded().clear();
}

// ---- lists for the panels ----

int FillDaemonClassCombo() { return FillCombo(daemon_class_combo, " Daemons list", NT_DAEMON); }
int FillEmitterClassCombo() { return FillCombo(emitter_class_combo, " Emitters list", NT_EMITTER); }
int FillToolClassCombo() { return FillCombo(tool_class_combo, "Tools list", NT_TOOL); }

std::vector<PluginsListRow> FillPluginsList() {
  std::vector<PluginsListRow> rows;
  for (const auto& dll : Dlls()) {
    // A blank row separates libraries. Two libraries with two and one classes give 3 + 1 + 2 = 6
    // rows.
    if (!rows.empty()) rows.push_back({});
    PluginsListRow head;
    // The heading row shows the file name in capitals, while the class rows below keep it as
    // recorded.
    head.file = Upper(dll->file_name);
    rows.push_back(head);
    for (int j = 0; j < dll->class_count; ++j) {
      const int category = dll->categories[j];
      PluginsListRow row;
      row.file = dll->file_name;
      row.plugin = dll->names[j];
      row.type = category == NT_DAEMON    ? "[Daemon]"
                 : category == NT_EMITTER ? "[Emitter]"
                 : category == NT_TOOL    ? "[Tool]"
                                          : "*Unknown*";
      row.version = std::to_string(dll->versions[j]);
      row.author = dll->authors[j];
      row.date = dll->dates[j];
      row.id = std::to_string(dll->class_ids[j]);
      rows.push_back(row);
    }
  }
  return rows;
}
