// A library with a class of a category the host does not know (8) before a
// good daemon class.

#include "test_plugin.h"

namespace {

using namespace testplugin;

ParamBlock odd_block, kept_block;
TestDescriptor odd_desc(NT_MESH, 401, "Mesher", &odd_block, MakeInstance<PlainDaemon>);
TestDescriptor kept_desc(NT_DAEMON, 402, "Kept", &kept_block, MakeInstance<PlainDaemon>);
Descriptor* const table[] = {&odd_desc, &kept_desc};

}  // namespace

TEST_PLUGIN_EXPORTS(table, 2)
CV_PLUGIN_EXPORT float ExDllVersion() { return 2.5f; }
