#pragma once
// The command console: short text commands that load scenes, import objects,
// create plug-in nodes and set fluid parameters by label. Commands come from
// the messages window's input (pieces ended by ";") or from a script file,
// one command a line; every answer goes to the log.

#include <cstddef>

#include "host/console_hooks.h"

class Creador;
class ParamBlock;

struct ConsoleCommand {
  char name[64];    // command word, compared without regard to letter case
  char usage[256];  // shown by help
  bool (*handler)(const char* arguments);
};

// The command table, ended by a row whose name is empty.
extern const ConsoleCommand console_commands[];

// Runs one command line.
void RunConsoleCommand(const char* line);
// Finds `option` (such as "-f") among the words of `arguments` and copies the
// next word into `value` (at most size - 1 characters). A value that begins
// with a double quote runs, blanks included, up to the next double quote (or
// the end of the line), without the quotes. True when the option was found,
// also with an empty value.
bool GetConsoleOption(const char* arguments, const char* option, char* value, std::size_t size);
// Runs every line of a script file; "Error reading file" when it cannot be read.
void RunConsoleScript(const char* path);
// The input field's Ctrl+Enter: every piece of `text` followed by ";" is run
// as one command, in order; text after the last ";" is not run.
void RunConsoleInput(const char* text);

bool ConsoleLoad(const char* arguments);
bool ConsoleImport(const char* arguments);
bool ConsoleHelp(const char* arguments);
bool ConsoleClean(const char* arguments);
bool ConsoleCreate(const char* arguments);
bool ConsoleSetParam(const char* arguments);

namespace cv {

// Limits of the console: a script line, a word, an option value of create
// and setparam, a path of load and import (without the NUL).
constexpr std::size_t kConsoleLineMax = 79;
constexpr std::size_t kConsoleWordMax = 127;
constexpr std::size_t kConsoleValueMax = 63;
constexpr std::size_t kConsolePathMax = 259;

// Writes a value text into the variable bound to a block's item, converted
// by the item's type (a choice takes an entry's label or value). False, and
// nothing written, when the item is unbound, of a type that takes no typed
// value, or the text is no number or lies outside the item's range.
bool SetParamItemText(ParamBlock& block, int index, const char* text);

}  // namespace cv
