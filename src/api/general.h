// Version texts and the utility functions of the API layer.
#pragma once

#include <string>

namespace api {

constexpr int kMajorVersion = 3;
constexpr int kApiMinorVersion = 3;
constexpr int kDriverMinorVersion = 12;
// Short enough that the whole text fits the program information box.
constexpr const char* kLibraryName = "Corvana III Library";
constexpr const char* kBuildStamp = "Jan 31 1992 11:07:03";

// "<name> Version 3.03  [Jan 31 1992 11:07:03]"
std::string version_text();

}  // namespace api
