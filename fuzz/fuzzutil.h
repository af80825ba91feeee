// What the fuzz targets share: input cut into parts, and a temporary folder
// (mapped to a drive letter) for targets that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The input cut at each "\n--\n" into at most maxParts texts (a pattern and
// a path, a map and what it translates); the last part takes the rest.
std::vector<std::string> Split(const uint8_t* data, size_t size, size_t maxParts);

// One byte taken off the front of the input (0 when none is left).
uint8_t Take(const uint8_t*& data, size_t& size);

// Drive F: over a folder made once per process and removed at exit.
std::string HostPath(const std::string& name);
std::string WinPath(const std::string& name);  // "F:\name"
// Writes bytes to a file of that folder (name may hold '/'); its host path.
std::string WriteTemp(const std::string& name, const std::string& bytes);

}  // namespace fuzz
