// The plug-in's resources come from its resource script
// (plugin/resources/tarnlink.rc). On Windows the linker puts the compiled
// .res into the DLL; here the build embeds the same bytes in the module and
// hands them to the platform's resource functions.
#ifndef _WIN32

#include <cstddef>

#include "plugin/host/pluginui.h"

const unsigned char* tarnlinkResources(std::size_t* size);

namespace {

const platform::ui::ResourceImage registration(tarnlinkResources);

}  // namespace

#endif  // _WIN32
