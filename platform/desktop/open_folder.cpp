#include "platform/desktop/open_folder.h"

#include "platform/desktop/open_in_browser.h"

namespace quorin {

// The same xdg-open start as for addresses; a file manager's exit status says
// nothing worth waiting for.
Status open_in_explorer(const std::filesystem::path& folder) {
    return open_in_browser(folder.string(), std::chrono::milliseconds(0));
}

}  // namespace quorin
