// A library whose middle class repeats a class id of the good library.

#include "test_plugin.h"

namespace {

using namespace testplugin;

ParamBlock first_block, dup_block, last_block;
TestDescriptor first_desc(NT_DAEMON, 301, "DupFirst", &first_block, MakeInstance<PlainDaemon>);
TestDescriptor dup_desc(NT_EMITTER, 202, "DupEmitter", &dup_block, MakeInstance<PlainEmitter>);
TestDescriptor last_desc(NT_EMITTER, 303, "DupLast", &last_block, MakeInstance<PlainEmitter>);
Descriptor* const table[] = {&first_desc, &dup_desc, &last_desc};

}  // namespace

TEST_PLUGIN_EXPORTS(table, 3)
CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
