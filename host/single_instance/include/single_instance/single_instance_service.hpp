#pragma once
// Keeps one copy of the program per user and display; a second launch hands its arguments to it.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::single_instance {

// Called on the main thread with the second launch's arguments (program path first) and its
// working directory.
using SecondInstanceCallback = std::function<void(const shell::AppHandle&, std::vector<std::string>, std::string)>;

class SingleInstanceService final : public shell::Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback on_second_instance) : on_second_instance_(std::move(on_second_instance)) {}
  std::string_view name() const override { return "single-instance"; }
  const SecondInstanceCallback& on_second_instance() const { return on_second_instance_; }
 private:
  SecondInstanceCallback on_second_instance_;
};

}  // namespace weft::single_instance
