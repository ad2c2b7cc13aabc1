#pragma once
// What a second launch tells the first copy about itself.

#include <string>
#include <vector>

namespace weft::single_instance {

// This process's arguments as it was started, the program path first.
std::vector<std::string> current_process_arguments();

// This process's working directory; empty when it cannot be read (removed, no permission) or is
// not valid UTF-8.
std::string current_working_directory_text();

}  // namespace weft::single_instance
