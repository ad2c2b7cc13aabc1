#pragma once
// The page script that sends clicks on links that leave the page's origin to the default
// browser through "plugin:opener|open_url".

#include <string_view>

namespace weft::opener {

extern const std::string_view kLinkClickScript;

}  // namespace weft::opener
