#include "app/commands/dispatch_command.h"

#include "app/startup/version.h"

namespace quorin {

bool dispatch_command(CommandCall call) {
    if (call.name == "app_version") {
        call.responder.answer(product_version());
        return true;
    }
    return false;
}

}  // namespace quorin
