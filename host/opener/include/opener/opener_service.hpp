#pragma once
// Opens URLs and files with their default applications.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::opener {


class OpenerService final : public shell::Service {
 public:
  explicit OpenerService(bool open_links) : open_links_(open_links) {}
  std::string_view name() const override { return "opener"; }
  const bool& open_links() const { return open_links_; }
 private:
  bool open_links_;
};

}  // namespace weft::opener
