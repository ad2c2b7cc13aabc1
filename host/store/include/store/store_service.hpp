#pragma once
// The persisted key-value store that pages open by file name.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::store {

struct StoreOptions {
  // Serializers by name besides the default JSON one; none by default.
  std::vector<std::string> named_serializers;
};

class StoreService final : public shell::Service {
 public:
  explicit StoreService(StoreOptions options) : options_(std::move(options)) {}
  std::string_view name() const override { return "store"; }
  const StoreOptions& options() const { return options_; }
 private:
  StoreOptions options_;
};

}  // namespace weft::store
