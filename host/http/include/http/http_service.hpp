#pragma once
// An HTTP client for pages with a persisted cookie file.

#include <functional>
#include <string>
#include <vector>

#include "shell/service.hpp"

namespace weft::http {


class HttpService final : public shell::Service {
 public:
  HttpService() {}
  std::string_view name() const override { return "http"; }
};

}  // namespace weft::http
