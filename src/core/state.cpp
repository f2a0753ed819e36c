/*
 * Builds the shared AppState from the database path and an already opened connection.
 */
#include "core/state.hpp"

namespace marqen {

std::shared_ptr<AppState> new_app_state(std::filesystem::path db_path, db::Connection connection) {
  auto state = std::make_shared<AppState>();
  state->db_path = std::move(db_path);
  state->db.connection = std::move(connection);
  return state;
}

}  // namespace marqen
