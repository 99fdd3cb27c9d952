/*
 * Gathers the state of the home-network page for display: lan_page_qr_svg combines the setting
 * with the live listening flag, adds the address and its QR picture when both are true, and
 * lan_status_json turns the result into JSON.
 */
#include "core/lan_page/lan_status.h"

#include <qrencode.h>

#include <memory>

namespace quorin {

std::optional<std::string> qr_svg(std::string_view text) {
    const std::string s(text);
    // Version 0 lets the library choose the smallest size that fits, and the final 1 keeps upper
    // and lower case apart. The text is read as a C string, so it would end at a zero byte.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code) return std::nullopt;
    const int modules = code->width;
    // Pixels per module, rounded up: 21 modules plus 8 of margin make 29, (180 + 28) / 29 = 7, and
    // the side is 7 * 29 = 203.
    const int edge = std::max(1, (180 + modules + 8 - 1) / (modules + 8));
    const std::string side = std::to_string(edge * (modules + 8));
    const std::string e = std::to_string(edge);
    std::string path;
    path.reserve(size_t(modules) * modules * 8);
    // The lowest bit of each data byte marks a dark module. At edge 7 the module at 0, 0 becomes
    // "M28 28h7v7h-7z", moved in by the margin of 4.
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                path += "M" + std::to_string((x + 4) * edge) + " " + std::to_string((y + 4) * edge) + "h" + e + "v" + e +
                        "h-" + e + "z";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
           side + "\" height=\"" + side + "\" viewBox=\"0 0 " + side + " " + side +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" + side +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

LanPageStatus lan_page_qr_svg(const Config& settings, LiveState& live, const LanNetwork& net) {
    LanPageStatus s;
    s.enabled = settings.lan_page;
    s.running = live.lan_page_listening.load();
    // Without a usable address the page can be running while url, qr and error all stay empty.
    if (s.enabled && s.running)
        if (std::optional<std::string> address = lan_address_text(net)) {
            s.url = "http://" + *address + ":" + std::to_string(settings.lan_port) + "/";
            s.qr = qr_svg(*s.url);
        }
    if (s.enabled && !s.running) s.error = live.lan_error.copy();
    return s;
}

OrderedJson lan_status_json(const LanPageStatus& s) {
    auto opt = [](const std::optional<std::string>& v) { return v ? OrderedJson(*v) : OrderedJson(nullptr); };
    OrderedJson j = OrderedJson::object();
    j["enabled"] = s.enabled;
    j["running"] = s.running;
    j["url"] = opt(s.url);
    j["qr"] = opt(s.qr);
    j["error"] = opt(s.error);
    return j;
}

}  // namespace quorin
