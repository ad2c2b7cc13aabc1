#pragma once
// The built-in service "image": images that pages make from pixels, from encoded bytes or from a
// file, kept in the calling web view's resource table.

#include "shell/service.hpp"

namespace weft::image {

class ImageService final : public shell::Service {
 public:
  std::string_view name() const override { return "image"; }
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
};

}  // namespace weft::image
