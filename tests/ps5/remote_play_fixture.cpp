/*
 * Builds two inputs for remote play tests in memory: zip bytes from a map of paths, and the text
 * of a shell script that plays the client. Neither function touches the disk. The script looks at
 * its control folder only when it runs, so its behaviour can change between calls.
 */
#include "tests/ps5/remote_play_fixture.h"

#include <archive.h>
#include <archive_entry.h>

namespace quorin::test {

std::string make_zip(const std::map<std::string, std::string>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buf, size_t len) -> la_ssize_t {
            // Returning the full length tells libarchive that the whole block was consumed.
            static_cast<std::string*>(data)->append(static_cast<const char*>(buf), len);
            return static_cast<la_ssize_t>(len);
        },
        nullptr);
    for (const auto& [path, contents] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, path.c_str());
        const bool folder = !path.empty() && path.back() == '/';
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0755);
        // The size must be set before the header is written, since libarchive accepts only that
        // many data bytes.
        archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(contents.size()));
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, contents.data(), contents.size());
        archive_entry_free(e);
    }
    // Closing flushes the zip's central directory into out, so it must precede the return.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string fake_client_script(const std::filesystem::path& controls) {
    const std::string c = controls.string();
    // With "--out r.json regist", prev picks out r.json and last becomes regist. A regist-hang
    // file keeps regist sleeping after the copy. In stream, exec keeps the shell's process id, so
    // stream.pid names the sleeping process itself.
    return "#!/bin/sh\n"
           "C='" + c + "'\n"
           "echo \"$*\" >> \"$C/calls\"\n"
           "echo \"fake client says hello\"\n"
           "last=''; out=''; prev=''\n"
           "for a in \"$@\"; do [ \"$prev\" = --out ] && out=\"$a\"; prev=\"$a\"; case \"$a\" in regist|wakeup|stream) last=\"$a\";; esac; done\n"
           "case \"$last\" in\n"
           "  regist) [ -f \"$C/regist-result.json\" ] && cp \"$C/regist-result.json\" \"$out\"\n"
           "          [ -f \"$C/regist-hang\" ] && exec sleep 1000; exit 0;;\n"
           "  wakeup) echo woken > \"$C/woken\"; exit 0;;\n"
           "  stream) echo $$ > \"$C/stream.pid\"\n"
           "          if [ -f \"$C/stream-log\" ]; then mkdir -p \"$C/log\"; cp \"$C/stream-log\" \"$C/log/chiaki_session_1.log\"; fi\n"
           "          stay=$(cat \"$C/stream-stay\" 2>/dev/null)\n"
           "          exec sleep \"${stay:-0}\";;\n"
           "esac\n";
}

}  // namespace quorin::test
