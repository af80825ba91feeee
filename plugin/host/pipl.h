// The plug-in's registration resource (type "PIPL", id 16000): what the host
// reads to know the plug-in's kind, name and entry point.
#pragma once

#include <cstddef>

// The resource's bytes.
const unsigned char* PiplResource(std::size_t* size);
