// The command console: see console.h.

#include "host/scene_modified.h"
#include "shell/console.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "fluid/run_control.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/numfields.h"
#include "host/run_guard.h"
#include "host/scene_lock.h"
#include "platform/safe_files.h"

const ConsoleCommand console_commands[] = {
    {"load", "Use: load -f workspace", ConsoleLoad},
    {"import", "Use: import -f object_file", ConsoleImport},
    {"help", "Use: help", ConsoleHelp},
    {"clean", "Use: clean", ConsoleClean},
    {"create", "Use: create -id id [-n name]", ConsoleCreate},
    {"setparam", "Use: setparam -n nodestring -p param -v value", ConsoleSetParam},
    {"", "", nullptr},
};


namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipSpace(const char* p) {
  while (*p && IsSpace(*p)) ++p;
  return p;
}

const char* WordEnd(const char* p) {
  while (*p && !IsSpace(*p)) ++p;
  return p;
}

// Copies [begin, end) into dst, cut to size - 1 characters.
void CopyCut(const char* begin, const char* end, char* dst, std::size_t size) {
  if (size == 0) return;
  std::size_t n = static_cast<std::size_t>(end - begin);
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, begin, n);
  dst[n] = '\0';
}

// The argument text without its trailing blanks and line end.
std::string Trimmed(const char* text) {
  std::string s(text ? text : "");
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

}  // namespace

bool GetConsoleOption(const char* arguments, const char* option, char* value, std::size_t size) {
  if (!arguments || !option) return false;
  const char* p = arguments;
  for (;;) {
    p = SkipSpace(p);
    if (!*p) return false;
    const char* end = WordEnd(p);
    bool match = static_cast<std::size_t>(end - p) == std::strlen(option) &&
                 strncasecmp(p, option, end - p) == 0;
    p = end;
    if (!match) continue;
    p = SkipSpace(p);
    if (*p == '"') {
      // A quoted value runs to the closing quote; an unclosed one stops at
      // the line end, never past the argument text.
      const char* begin = p + 1;
      const char* close = begin;
      while (*close && *close != '"' && *close != '\r' && *close != '\n') ++close;
      CopyCut(begin, close, value, size);
    } else {
      CopyCut(p, WordEnd(p), value, size);
    }
    return true;
  }
}

void RunConsoleCommand(const char* line) {
  if (!line) return;
  const char* begin = SkipSpace(line);
  if (!*begin) return;
  const char* end = WordEnd(begin);
  char word[cv::kConsoleWordMax + 1];
  CopyCut(begin, end, word, sizeof word);
  for (const ConsoleCommand* c = console_commands; c->name[0]; ++c) {
    if (strcasecmp(c->name, word) != 0) continue;
    // The arguments follow the word and its blanks (line ends stay theirs).
    const char* arguments = end;
    while (*arguments == ' ' || *arguments == '\t') ++arguments;
    c->handler(arguments);
    return;
  }
  CVMessage("Syntax error: '%s' command unknown", word);
}

void RunConsoleScript(const char* path) {
  std::FILE* f = path ? cv::OpenForReading(path, "r") : nullptr;
  if (!f) {
    CVMessage("Error reading file");
    return;
  }
  // A longer line is cut to the limit: its rest is dropped, never run as a
  // command of its own. A NUL byte, which no text holds (a sparse hole
  // reads as zeros), ends the script there.
  std::string line;
  bool binary = false;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    if (c == '\0') {
      binary = true;
      break;
    }
    if (line.size() < cv::kConsoleLineMax) line += static_cast<char>(c);
    if (c != '\n') continue;
    RunConsoleCommand(line.c_str());
    line.clear();
  }
  if (!binary && !line.empty()) RunConsoleCommand(line.c_str());
  std::fclose(f);
  if (binary) CVMessage("\\WScript stopped: %s holds bytes no text holds", path);
}

void RunConsoleInput(const char* text) {
  if (!text) return;
  const char* piece = text;
  while (const char* semicolon = std::strchr(piece, ';')) {
    RunConsoleCommand(std::string(piece, semicolon).c_str());
    piece = semicolon + 1;
  }
}

bool ConsoleLoad(const char* arguments) {
  char path[cv::kConsolePathMax + 1];
  if (!GetConsoleOption(arguments, "-f", path, sizeof path) || !path[0]) return false;
  if (RunRefuses(cv::Guarded::ConsoleLoad)) return false;
  cv::SceneChange change;
  if (!NewScene()) return false;
  return LoadWorkspace(path);
}

bool ConsoleImport(const char* arguments) {
  char path[cv::kConsolePathMax + 1];
  if (!GetConsoleOption(arguments, "-f", path, sizeof path) || !path[0]) return false;
  if (RunRefuses(cv::Guarded::ConsoleImport)) return false;
  cv::SceneChange change;
  ImportObject(path);
  return true;
}

bool ConsoleHelp(const char* arguments) {
  // A script line's end is no argument: "help" alone lists the commands.
  std::string topic = Trimmed(arguments);
  if (topic.empty()) {
    std::string names;
    for (const ConsoleCommand* c = console_commands; c->name[0]; ++c) names += std::string(c->name) + "\t";
    CVMessage("%s", names.c_str());
    CVMessage("help [command] for more information");
    return true;
  }
  for (const ConsoleCommand* c = console_commands; c->name[0]; ++c)
    if (strcasecmp(c->name, topic.c_str()) == 0) {
      CVMessage("%s\t", c->usage);
      return true;
    }
  CVMessage("%s", "");
  return true;
}

bool ConsoleClean(const char*) {
  if (RunRefuses(cv::Guarded::ConsoleClean)) return false;
  cv::SceneChange change;
  return NewScene();
}

bool ConsoleCreate(const char* arguments) {
  char class_name[cv::kConsoleValueMax + 1];
  if (!GetConsoleOption(arguments, "-id", class_name, sizeof class_name)) {
    CVMessage("<-id> missing");
    return false;
  }
  if (!class_name[0] || RunRefuses(cv::Guarded::ConsoleCreate)) return false;
  cv::SceneChange change;
  Descriptor* descriptor = LoadedDescriptor(LoadClassDescriptorByName(class_name));
  if (!descriptor || descriptor->category == NT_TOOL) {  // a tool is no item of the scene
    CVMessage("Item not found");
    return false;
  }
  Nodo* node = CreaNodo(descriptor);
  if (!node) return false;
  selnodo = node;
  node->AttachToList();
  char name[cv::kConsoleValueMax + 1];
  if (GetConsoleOption(arguments, "-n", name, sizeof name))
    std::snprintf(node->name, sizeof node->name, "%s", name);
  if (node->type == NT_EMITTER) {
    selcrea = static_cast<Creador*>(node);
    if (cv::EmitterPanelHooks().add_new_emitter) cv::EmitterPanelHooks().add_new_emitter(selcrea);
    emitter_class_combo.selected = 0;
  } else if (node->type == NT_DAEMON) {
    seldaemon = static_cast<Daemon*>(node);
    AddNewDaemon(node);
    daemon_class_combo.selected = 0;
  }
  return true;
}

bool ConsoleSetParam(const char* arguments) {
  char node_name[cv::kConsoleValueMax + 1];
  if (!GetConsoleOption(arguments, "-n", node_name, sizeof node_name)) return false;
  if (RunRefuses(cv::Guarded::ConsoleSetParam)) return false;
  cv::SceneChange change;
  Nodo* node = GetNode(node_name);
  if (!node) {
    CVMessage("Error. Item not found");
    return false;
  }
  char label[cv::kConsoleValueMax + 1], value[cv::kConsoleValueMax + 1];
  if (!GetConsoleOption(arguments, "-p", label, sizeof label) ||
      !GetConsoleOption(arguments, "-v", value, sizeof value) || node->type != NT_EMITTER)
    return false;
  auto fluid_block = cv::ConsoleHooksOf().fluid_block;
  ParamBlock* block = fluid_block ? fluid_block(static_cast<Creador*>(node)) : nullptr;
  if (!block) return false;
  int index = block->GetItemIndex(label);
  if (index < 0) return false;
  ParamItem& item = *block->Item(index);
  std::size_t size = 0;
  switch (item.type) {
    case PIT_INT: case PIT_CHOICE: case PIT_FLOAT: size = 4; break;
    case PIT_DOUBLE: size = sizeof(double); break;
    case PIT_BOOL: size = sizeof(bool); break;
    default: break;
  }
  auto refused = [&] {
    CVMessage("\\W%s: \"%s\" is not a value it takes; the value stays", label, value);
    return false;
  };
  if (!block->callback || !item.value || size == 0) {
    return cv::SetParamItemText(*block, index, value) || refused();
  }
  // A block with a change callback decides what a new value does (a reset,
  // a refused value, a derived field): convert the text into a scratch copy
  // and hand that to the callback, as the panel hands an edited value.
  alignas(double) unsigned char scratch[sizeof(double)] = {};
  std::memcpy(scratch, item.value, size);
  void* bound = item.value;
  item.value = scratch;
  const bool converted = cv::SetParamItemText(*block, index, value);
  item.value = bound;
  if (!converted) return refused();
  return block->callback(item.id, scratch, node);
}

namespace cv {

namespace {

// A number in "C" notation, the whole text (blanks around it allowed).
bool NumberOf(const char* text, double& v) {
  std::string s = Trimmed(SkipSpace(text));
  const char* begin = s.c_str();
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.c_str() + s.size(), v);
  return ec == std::errc() && end == s.c_str() + s.size() && end != begin && FiniteFloat(v);
}

}  // namespace

bool SetParamItemText(ParamBlock& block, int index, const char* text) {
  if (index < 0 || index >= static_cast<int>(block.items.size())) return false;
  ParamItem& item = *block.items[index];
  if (!item.value || !text) return false;
  double v = 0.0;
  if (item.type == PIT_CHOICE && item.list) {
    // A choice takes an entry's label or its value.
    for (const ItemList* e = item.list; e->label[0]; ++e)
      if (strcasecmp(e->label, Trimmed(text).c_str()) == 0) {
        *static_cast<int32_t*>(item.value) = e->value;
        return true;
      }
    if (!NumberOf(text, v)) return false;
    for (const ItemList* e = item.list; e->label[0]; ++e)
      if (e->value == v) {
        *static_cast<int32_t*>(item.value) = e->value;
        return true;
      }
    return false;
  }
  if (!NumberOf(text, v)) return false;
  // As the panel takes a typed value: a value outside the item's range is refused.
  if (item.type != PIT_BOOL && !WithinRange(v, item.min, item.max)) return false;
  switch (item.type) {
    case PIT_INT:
      if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
      *static_cast<int32_t*>(item.value) = static_cast<int32_t>(v);
      return true;
    case PIT_FLOAT:
      *static_cast<float*>(item.value) = static_cast<float>(v);
      return true;
    case PIT_DOUBLE:
      *static_cast<double*>(item.value) = v;
      return true;
    case PIT_BOOL:
      *static_cast<bool*>(item.value) = v != 0.0;
      return true;
    default:
      return false;
  }
}

}  // namespace cv
