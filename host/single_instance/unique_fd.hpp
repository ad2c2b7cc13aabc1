#pragma once
// The relay's file descriptors are the shared owned descriptor of base.

#include "base/unique_fd.hpp"

namespace weft::single_instance {

using weft::UniqueFd;

}  // namespace weft::single_instance
