// The tests' templates and bitmaps (fixtures/ui.rc), compiled by the build
// and registered as this program's resources.
#include <cstddef>

#include "platform/ui/uiresource.h"

const unsigned char* uiTestResources(std::size_t* size);

namespace {

const platform::ui::ResourceImage registration(uiTestResources);

}  // namespace
