#pragma once
// The plug-in host: finds the plug-in libraries (*.so) in the plug-ins folder,
// reads their class descriptors, loads a library again on the first use of one
// of its classes and unloads it when no node of its classes is left.

#include <cstdint>
#include <string>
#include <vector>

#include "scene/descriptor.h"

// The folder entry the scan found for a library.
struct PluginFileInfo {
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
};

// The host's record of one scanned library and of the classes it accepted.
struct PluginDll {
  char file_name[256] = {};
  PluginFileInfo find_data;
  void* module = nullptr;  // the loaded library, null while not loaded
  float dll_version = -1.0f;
  int32_t class_count = 0;
  // Per accepted class, in the library's order.
  std::vector<int32_t> categories;
  std::vector<int32_t> class_ids;
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  std::vector<std::string> authors;
  std::vector<std::string> dates;
  std::vector<int32_t> versions;
  // The library's own ExClassDesc index of each accepted class: refused
  // classes leave gaps, so the position among accepted classes differs.
  std::vector<int32_t> indices;
};

// Sets the plug-ins folder (the preferences and the plug-ins manager do).
void SetPluginsFolder(const char* folder);
const char* GetPluginsFolder();

// Start-up: scan, fill the class combos, report empty lists. Returns 1.
int InitPlugins(HWND splash);
// Rescans the plug-ins folder. False when no library was found, and (with no
// change at all) while nodes of plug-in classes exist.
bool ScanPlugins();
// The plug-ins manager's rescan from `folder`: refused with a message box
// while the scene holds emitters or daemons; otherwise scans and refills the
// class combos.
bool RescanPlugins(const char* folder);
// Reads one library's classes; null when the library is refused. The caller
// owns the record.
PluginDll* ProbePluginDll(const char* file_name);

// Index of the class's descriptor in the loaded-descriptor table (loading its
// library when needed); -1 on failure.
int LoadClassDescriptor(int class_id);
int LoadClassDescriptorByName(const char* class_name);
// The descriptor at an index of the loaded table, null outside it.
Descriptor* LoadedDescriptor(int index);
int LoadedDescriptorCount();

// Unloads the library of the class when no node (or tool) of its classes is
// left.
void FreePluginIfUnused(int class_id);
// Unloads every library (new scene, shutdown). Destroys the current tool
// first; the nodes of plug-in classes must be deleted before.
void FreeAllPlugins();

// The scanned records, in scan order.
int GetNumberOfPluginDlls();
PluginDll* GetPluginDll(int index);

// ---- class combos of the node panel, as lists the panels show ----
struct ClassComboItem {
  std::string label;
  int32_t class_id = 0;  // 0 for the first, empty entry
};
struct ClassCombo {
  std::vector<ClassComboItem> items;
  int selected = 0;
};
extern ClassCombo daemon_class_combo;
extern ClassCombo emitter_class_combo;
extern ClassCombo tool_class_combo;

// Each fills its combo from the scanned records and returns the number of
// classes added.
int FillDaemonClassCombo();
int FillEmitterClassCombo();
int FillToolClassCombo();

// ---- plug-ins manager list ----
struct PluginsListRow {
  std::string file, plugin, type, version, author, date, id;
};
// The rows of the plug-ins manager's list: per record a separating empty row
// (not before the first), the file name in capitals, then one row per class.
std::vector<PluginsListRow> FillPluginsList();

namespace cv {

// The panels' side of the host: the pages that hold the class pages of each
// category, and who is told when the class combos were refilled. Each may
// stay null.
// Who sets it: the desktop program daemon_page, emitter_page, tool_page, combos_changed.
struct PluginHostHooks {
  HWND daemon_page = nullptr;
  HWND emitter_page = nullptr;
  HWND tool_page = nullptr;
  void (*combos_changed)() = nullptr;
};
PluginHostHooks& PluginHooks();

}  // namespace cv
