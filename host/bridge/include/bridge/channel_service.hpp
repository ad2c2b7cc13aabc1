#pragma once
// The channel service: holds the channel data queue and answers its fetch command, by which a
// page pulls a queued channel body.

#include <memory>

#include "bridge/channel.hpp"
#include "shell/service.hpp"

namespace weft::bridge {

class ChannelService final : public shell::Service {
 public:
  ChannelService() : queue_(std::make_shared<ChannelDataIpcQueue>()) {}

  std::string_view name() const override;
  bool handle_command(const shell::AppHandle& app, shell::CommandInvocation& invocation) override;

  const std::shared_ptr<ChannelDataIpcQueue>& queue() const { return queue_; }

 private:
  std::shared_ptr<ChannelDataIpcQueue> queue_;
};

}  // namespace weft::bridge
