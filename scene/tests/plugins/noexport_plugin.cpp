// A library that lacks the ExDllVersion export.

#include "test_plugin.h"

namespace {

using namespace testplugin;

ParamBlock block;
TestDescriptor desc(NT_DAEMON, 501, "Orphan", &block, MakeInstance<PlainDaemon>);
Descriptor* const table[] = {&desc};

}  // namespace

TEST_PLUGIN_EXPORTS(table, 1)
