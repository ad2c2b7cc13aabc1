#pragma once
// The persisted key-value store that pages open by file name: the fourteen "plugin:store|"
// commands, run on the shell's worker threads, and the save of every open store at exit.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/service.hpp"
#include "store/store_file.hpp"

namespace weft::store {

struct StoreOptions {
  // Save and load functions a page may pick by name besides the default JSON ones; none by default.
  std::map<std::string, SaveFunction> named_serializers;
  std::map<std::string, LoadFunction> named_deserializers;
};

class StoreService final : public shell::Service {
 public:
  explicit StoreService(StoreOptions options);
  ~StoreService() override;
  std::string_view name() const override { return "store"; }
  const StoreOptions& options() const { return options_; }

  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;
  // At exit every open store is saved; the shell's workers are joined first, so no command runs meanwhile.
  void on_event(const shell::AppHandle& app, shell::RunEvent& event) override;

 private:
  struct Runtime;
  StoreOptions options_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace weft::store
