#include "core/pagescript/script_source.h"

#include <string>

namespace quorin {

Result<PageScript> load_page_script(std::string_view game, const std::filesystem::path&) {
    return make_error("no page script for " + std::string(game));
}

std::atomic<uint64_t>& page_script_generation() {
    static std::atomic<uint64_t> generation{0};
    return generation;
}

}  // namespace quorin
