// The tests' templates and bitmaps (fixtures/ui.rc), compiled by the build
// and registered as this program's resources.
#include <cstddef>

#include "platform/ui/uiresource.h"

extern const unsigned char uiTestResources[];
extern const std::size_t uiTestResources_size;

namespace {

const platform::ui::ResourceImage registration(uiTestResources, uiTestResources_size);

}  // namespace
