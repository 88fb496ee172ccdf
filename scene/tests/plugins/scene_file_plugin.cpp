// The scene-file tests' classes in a library of their own. Built again
// without its daemon class and without its emitter class, to play a library
// that lost one.

#include <iterator>

#include "../scene_file_classes.h"
#include "test_plugin.h"

namespace {

using namespace wstest;

TestDescriptor emitter(kEmitterClass, NT_EMITTER, "Fountain");
TestDescriptor gravity(kDaemonClass, NT_DAEMON, "Gravity");
TestDescriptor lite(kLiteClass, NT_DAEMON, "Lite");
Descriptor* const table[] = {
#ifndef CVTEST_WITHOUT_EMITTER
    &emitter,
#endif
#ifndef CVTEST_WITHOUT_DAEMON
    &gravity,
#endif
    &lite,
};

}  // namespace

TEST_PLUGIN_EXPORTS(table, static_cast<int>(std::size(table)))
CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }
