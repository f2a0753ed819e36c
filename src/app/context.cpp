#include "app/context.hpp"

namespace marqen {

std::expected<shell::AppContext, std::string> build_app_context(shell::AssetStore assets) {
  shell::AppContext ctx;
  ctx.identifier = "com.marqen.desktop";
  ctx.product_name = "Marqen";
  ctx.assets = assets;
  return ctx;
}

}  // namespace marqen
