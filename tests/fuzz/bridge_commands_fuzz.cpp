// A page's call as the shell and the loopback bridge read it: the message,
// the command it names, and that command's arguments in their kinds. Handlers
// are not run: they act (files, windows) on what these readers let through.
#include "app/commands/command_table.h"
#include "app/commands/dispatch_command.h"
#include "core/events/page_call.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PageCall call = read_page_call(fuzz::text_of(data, size));
    (void)dump_compact(call.id);  // echoed in every answer
    if (call.malformed) return 0;
    const CommandEntry* entry = find_command(call.cmd);
    if (entry == nullptr) return 0;
    Result<CommandArgs> args = read_command_args(*entry, call.args);
    if (!args) fuzz::require(!args.error().empty(), "a refused argument has a text");
    return 0;
}
