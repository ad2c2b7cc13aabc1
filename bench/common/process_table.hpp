#pragma once
// The machine's processes as /proc shows them, for benchmarks that count what the engine's
// processes below a program use.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace weft::bench {

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;  // the command name of /proc/N/stat, at most 15 characters
};

// Every process that can be read now, by id. A process that ends while it is read is left out.
inline std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid_text = entry.path().filename().string();
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may itself hold spaces and parentheses.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    ProcessEntry process;
    rest >> state >> process.parent;
    process.name = line.substr(open + 1, close - open - 1);
    out[std::stoi(pid_text)] = process;
  }
  return out;
}

// Whether `pid` is `root` or lies below it (up to 16 generations).
inline bool descends_from(const std::map<pid_t, ProcessEntry>& table, pid_t pid, pid_t root) {
  for (int depth = 0; depth < 16 && pid > 1; ++depth) {
    if (pid == root) return true;
    const auto it = table.find(pid);
    pid = it == table.end() ? 0 : it->second.parent;
  }
  return false;
}

}  // namespace weft::bench
