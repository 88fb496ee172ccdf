// The library's exports: the Create-array tool first, then the Measure tool.

#include "scene/plugin_api.h"
#include "tool_frame.h"

namespace {

Descriptor& (*const kClassTable[])() = {
    cv::tools::CreateArrayDescriptor,  // 1001 "Create array"
    cv::tools::MeasureDescriptor,      // 1002 "Measure utility"
};

constexpr int kClassCount = static_cast<int>(sizeof kClassTable / sizeof kClassTable[0]);

}  // namespace

CV_PLUGIN_EXPORT int ExNumberOfClasses() { return kClassCount; }

CV_PLUGIN_EXPORT float ExDllVersion() { return 1.0f; }

CV_PLUGIN_EXPORT Descriptor* ExClassDesc(int i) { return i >= 0 && i < kClassCount ? &kClassTable[i]() : nullptr; }
