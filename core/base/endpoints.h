#pragma once
// Addresses of the outside services, by name. The defaults are the production
// addresses; tests hand in a table, and the program reads overrides from the
// JSON file named by QUORIN_APP_ENDPOINTS (loopback addresses only).
#include <map>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

class Endpoints {
public:
    Endpoints();  // production defaults

    // Base URL without a trailing "/"; an unknown name is a programming error.
    const std::string& get(std::string_view name) const;
    void set(std::string name, std::string base_url);
    const std::map<std::string, std::string, std::less<>>& all() const { return urls_; }

    // Applies {name: base URL} overrides; refuses unknown names and any address
    // outside 127.0.0.0/8 / localhost, leaving the table unchanged.
    Status apply_overrides_json(std::string_view json_text);

private:
    std::map<std::string, std::string, std::less<>> urls_;
};

// The process-wide table: defaults plus QUORIN_APP_ENDPOINTS, applied at start
// before any worker runs. A refused override file ends the program in main.
const Endpoints& endpoints();
Status load_endpoint_overrides_from_env();
// Tests replace the process-wide table.
void set_endpoints_for_tests(const Endpoints& e);

// True for http(s)://127.x.y.z[:port] and http(s)://localhost[:port] addresses.
bool is_loopback_url(std::string_view url);

}  // namespace quorin
