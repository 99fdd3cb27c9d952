/*
 * Lists the possible picture sources, grabs stills of them and searches a source for its moving
 * part. Each command first gathers its outside access in a SourceLayers value, with gaps filled by
 * defaults; the slower commands carry that value into BlockingWork. Failures are handled by kind:
 * a list that can't be read comes out empty, OBS trouble is reported inside the answer, and a
 * failed grab fails the command.
 */
#include "app/commands/source_commands.h"

#include <optional>

#include "app/capture/screen_capture.h"
#include "app/capture/source_lists.h"
#include "app/obs/obs_client.h"
#include "app/picture_find/picture_find.h"

namespace quorin {

namespace {

// The still the part chooser shows: small enough to cross the bridge quickly.
constexpr uint32_t kStillWidth = 1600;
constexpr int kStillQuality = 80;

// What the commands reach outside the process, from the state's layers: the
// display, one-shot grabs on it, the capture devices and the clock of the
// pauses between grabs. A missing display lists and grabs nothing.
struct SourceLayers {
    // source_layers fills every member, so the commands call them without checking for empty ones.
    // The clock is only pointed to and must outlive the work that uses it.
    DisplayOpener display;
    StillGrabber grab;
    CaptureDeviceLister capture_devices;
    Clock* clock = nullptr;
};

SourceLayers source_layers(const CommandContext& ctx) {
    const PlatformLayers& l = layers_of(ctx.state);
    SourceLayers s{l.shared_display, l.grab_still, l.capture_devices, l.clock ? l.clock : &system_clock()};
    // Has to be filled before `grab`, whose default takes a copy of this opener.
    if (!s.display) s.display = []() -> Result<std::shared_ptr<Display>> { return make_error("no window system"); };
    // The opener is captured by value, because a reference to `s` would dangle once the struct is
    // returned and copied into the work. Each grab asks the opener again, so a display that failed
    // once can succeed on a later grab.
    if (!s.grab)
        s.grab = [display = s.display](const std::string& source) -> Result<std::shared_ptr<const Frame>> {
            Result<std::shared_ptr<Display>> d = display();
            if (!d) return make_error(d.error());
            return grab_one_frame(CaptureContext{*d}, source);
        };
    if (!s.capture_devices)
        s.capture_devices = []() -> Result<std::vector<std::string>> { return make_error("no capture devices"); };
    return s;
}

// A display that can't be opened lists nothing.
std::vector<CaptureSourceEntry> screens_of(const SourceLayers& s) {
    // Windows and screens each ask for the display on their own, so one list can be empty while
    // the other is filled.
    Result<std::shared_ptr<Display>> d = s.display();
    return d ? enumerate_screens(**d) : std::vector<CaptureSourceEntry>{};
}

std::vector<WindowSourceEntry> windows_of(const SourceLayers& s) {
    Result<std::shared_ptr<Display>> d = s.display();
    return d ? enumerate_windows(**d, kOwnWindowTitle) : std::vector<WindowSourceEntry>{};
}

OrderedJson screens_json(const std::vector<CaptureSourceEntry>& screens) {
    OrderedJson out = OrderedJson::array();
    for (const CaptureSourceEntry& e : screens) {
        OrderedJson j = OrderedJson::object();
        j["id"] = e.id;
        j["number"] = e.number;
        j["name"] = e.name;
        j["w"] = e.w;
        j["h"] = e.h;
        out.push_back(std::move(j));
    }
    return out;
}

OrderedJson windows_json(const std::vector<WindowSourceEntry>& windows) {
    OrderedJson out = OrderedJson::array();
    for (const WindowSourceEntry& e : windows) {
        OrderedJson j = OrderedJson::object();
        j["title"] = e.title;
        j["process"] = e.process;
        out.push_back(std::move(j));
    }
    return out;
}

// OBS trouble is part of the answer, never the command's failure.
OrderedJson obs_json(const Result<ObsProbe>& probe) {
    // A failed probe gives only "ok" and "error". The keys "sources" and "canvas" exist only when
    // "ok" is true, so a reader has to look at that first.
    OrderedJson j = OrderedJson::object();
    j["ok"] = probe.ok();
    if (!probe) {
        j["error"] = probe.error();
        return j;
    }
    OrderedJson sources = OrderedJson::array();
    for (const ObsInput& in : probe->inputs) {
        OrderedJson s = OrderedJson::object();
        s["name"] = in.name;
        s["kind"] = in.kind;
        sources.push_back(std::move(s));
    }
    j["sources"] = std::move(sources);
    // Set to null first, so a successful answer has the key even when the canvas size is unknown.
    j["canvas"] = nullptr;
    if (probe->canvas) {
        OrderedJson c = OrderedJson::object();
        c["w"] = probe->canvas->width;
        c["h"] = probe->canvas->height;
        j["canvas"] = std::move(c);
    }
    return j;
}

}  // namespace

Outcome list_screens(const CommandContext& ctx, CommandArgs&) {
    return Answer::of(screens_json(screens_of(source_layers(ctx))));
}

Outcome list_windows(const CommandContext& ctx, CommandArgs&) {
    return Answer::of(windows_json(windows_of(source_layers(ctx))));
}

Prepared list_sources(const CommandContext& ctx, CommandArgs&) {
    struct ObsSettings {
        uint16_t port;
        std::string password;
    };
    // Only the copy is made under the settings lock: OBS may keep the work waiting for seconds.
    ObsSettings obs = ctx.state.config->with([](const Config& c) { return ObsSettings{c.obs_port, c.obs_password}; });
    return BlockingWork([obs = std::move(obs), s = source_layers(ctx)]() -> Outcome {
        OrderedJson out = OrderedJson::object();
        // The probe that may take seconds runs first, so the windows, devices and screens below
        // are listed as they stand after it, not as they were before the wait.
        const OrderedJson obs_part = obs_json(probe_obs_canvas(obs.port, obs.password));
        out["windows"] = windows_json(windows_of(s));
        OrderedJson devices = OrderedJson::array();
        // Devices that can't be listed are simply not offered.
        if (Result<std::vector<std::string>> names = s.capture_devices())
            for (const std::string& n : *names) devices.push_back(n);
        out["devices"] = std::move(devices);
        out["obs"] = obs_part;
        out["screens"] = screens_json(screens_of(s));
        return Answer::of(out);
    });
}

Prepared window_still(const CommandContext& ctx, CommandArgs& args) {
    return BlockingWork([source = args.text(0), s = source_layers(ctx)]() -> Outcome {
        Result<std::shared_ptr<const Frame>> frame = s.grab(source);
        if (!frame) return make_error(frame.error());
        // `frame` owns the pixels, and the view passed below only points at them, so it must stay
        // alive until the picture is encoded.
        const Frame& f = **frame;
        Result<std::string> img = picture_data_url(RgbaView(f.pixels.data(), f.width, f.height), kStillWidth, kStillQuality);
        if (!img) return make_error(img.error());
        // The grabbed size, so the chooser's box maps onto the real picture.
        OrderedJson out = OrderedJson::object();
        // For a grab 3840 wide shown 1600 wide, a box edge at 400 in the still belongs at 400 *
        // 3840 / 1600 = 960 in the source.
        out["w"] = f.width;
        out["h"] = f.height;
        out["img"] = std::move(*img);
        return Answer::of(out);
    });
}

Prepared find_picture(const CommandContext& ctx, CommandArgs& args) {
    return BlockingWork([source = args.text(0), s = source_layers(ctx)]() -> Outcome {
        // The finder compares several frames, so it gets a way to grab instead of one picture, and
        // it pauses on the given clock. The lambda refers to `s`, which lives in the work itself
        // for the whole call.
        Result<std::vector<Frame>> frames = grab_finder_frames([&] { return s.grab(source); }, *s.clock);
        if (!frames) return make_error(frames.error());
        std::optional<Crop> part = find_picture_part(*frames);
        // Finding no part is a normal outcome: the page gets null, while an error means that the
        // grabbing failed.
        if (!part) return Answer::null();
        // The order is fixed as x, y, width, height, since the array has no keys to tell them
        // apart.
        return Answer::of(Json::array({part->x, part->y, part->w, part->h}));
    });
}

}  // namespace quorin
