#pragma once
// Scripts that the core hands to an interpreter: the files beside this header, embedded at
// build time (cmake/embed_text.cmake).
#include <string_view>

namespace marqen::downloads::scripts {

extern const std::string_view zipapp_compile;  // zipapp_compile.py

}  // namespace marqen::downloads::scripts
