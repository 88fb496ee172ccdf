// A well-formed library: one daemon, one emitter and one tool class.

#include "test_plugin.h"

namespace {

using namespace testplugin;

// Offers one daemon, one emitter and one tool class through static descriptors, whose ids 201 to
// 203 the host tests load.
class GoodEmitter : public PlainEmitter {
 public:
  GoodEmitter() { flags = CAP_OWN_INTEGRATION; }
  void Integra() override { emit_time += 1.0f; }
};

class GoodTool : public CVTool {
 public:
  // Leaves a mark in the descriptor, by which a test can tell that the host made this call.
  void SetParameterBlock() override { descriptor->version = 42; }
};

ParamBlock daemon_block, emitter_block, tool_block;
TestDescriptor daemon_desc(NT_DAEMON, 201, "GoodDaemon", &daemon_block, MakeInstance<PlainDaemon>);
TestDescriptor emitter_desc(NT_EMITTER, 202, "GoodEmitter", &emitter_block, MakeInstance<GoodEmitter>);
TestDescriptor tool_desc(NT_TOOL, 203, "GoodTool", &tool_block, MakeInstance<GoodTool>);
Descriptor* const table[] = {&daemon_desc, &emitter_desc, &tool_desc};

}  // namespace

TEST_PLUGIN_EXPORTS(table, 3)
CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
// Until this runs, the counter is null and destructors count nothing.
CV_PLUGIN_EXPORT void TestPluginWatch(int* counter) { testplugin::destroyed_counter = counter; }
