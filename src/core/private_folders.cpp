#include "core/private_folders.hpp"

#include <vector>

namespace corvane {

std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> missing;  // innermost first
  for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
    if (fs::exists(level, error)) break;
    missing.push_back(level);
    if (level == level.parent_path()) break;  // a root that does not exist
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (fs::create_directory(*level, error)) {
      // Made with the umask's mode (commonly 0755) and narrowed at once, before anything is put
      // in it; mkdir's own mode argument is not portable.
      fs::permissions(*level, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) return std::unexpected(error);
    } else if (error) {
      return std::unexpected(error);
    }
    // Otherwise another thread or process made it meanwhile; it is left as it is.
  }
  if (!fs::is_directory(folder, error)) {
    return std::unexpected(error ? error : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

}  // namespace corvane
