// Runs a host program found on PATH (a reader such as zbarimg) and gives what it wrote to its
// standard output, without the trailing line ends; its error output is dropped.
#pragma once

#include <string>
#include <vector>

namespace winlayer::testing {

std::string ReadProgramOutput(const std::vector<std::string>& args);

}  // namespace winlayer::testing
