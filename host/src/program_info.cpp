/*
 * Defines three global text buffers, empty at start, and the one shared ConsoleHooks.
 */
#include "host/console_hooks.h"
#include "host/program_info.h"

char version_text[256] = {};
char notify_hostname[256] = {};
char mail_server[256] = {};

namespace cv {

ConsoleHooks& ConsoleHooksOf() {
  static ConsoleHooks hooks;
  return hooks;
}

}  // namespace cv
