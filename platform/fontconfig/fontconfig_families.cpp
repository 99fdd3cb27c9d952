#include "platform/fontconfig/fontconfig_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorin {

namespace {

// One reference to a configuration: while it lives, so do the caches its
// patterns and character sets point into.
struct ConfigHold {
    FcConfig* config;
    explicit ConfigHold(FcConfig* c) : config(c) {}
    ~ConfigHold() { FcConfigDestroy(config); }
    ConfigHold(const ConfigHold&) = delete;
    ConfigHold& operator=(const ConfigHold&) = delete;
};

struct FaceCharset {
    std::shared_ptr<ConfigHold> hold;  // released after the set
    FcCharSet* set;
    FaceCharset(std::shared_ptr<ConfigHold> h, FcCharSet* s) : hold(std::move(h)), set(FcCharSetCopy(s)) {}
    ~FaceCharset() { FcCharSetDestroy(set); }
    FaceCharset(const FaceCharset&) = delete;
    FaceCharset& operator=(const FaceCharset&) = delete;
};

std::vector<std::string> strings_of(FcPattern* p, const char* object) {
    std::vector<std::string> out;
    FcChar8* s = nullptr;
    for (int i = 0; FcPatternGetString(p, object, i, &s) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(s));
    return out;
}

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// The character set of the face of `faces` closest to regular weight, roman
// slant and normal width, by fontconfig's own matching among those faces only
// (so no other family can stand in for it).
FcCharSet* regular_charset(FcConfig* config, const std::vector<FcPattern*>& faces, FcPattern* regular,
                           PatternPtr& best) {
    FontSetPtr set(FcFontSetCreate());
    if (!set) return nullptr;
    for (FcPattern* f : faces) {
        FcPatternReference(f);
        if (!FcFontSetAdd(set.get(), f)) FcPatternDestroy(f);
    }
    FcFontSet* sets[] = {set.get()};
    FcResult result = FcResultNoMatch;
    best.reset(FcFontSetMatch(config, sets, 1, regular, &result));
    FcCharSet* cs = nullptr;
    if (!best || FcPatternGetCharSet(best.get(), FC_CHARSET, 0, &cs) != FcResultMatch) return nullptr;
    return cs;
}

Result<std::vector<FoundFamily>> families_of(const std::shared_ptr<ConfigHold>& hold) {
    FcConfig* config = hold->config;
    PatternPtr any(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_CHARSET,
                                            static_cast<char*>(nullptr));
    FontSetPtr listed(any && objects ? FcFontList(config, any.get(), objects) : nullptr);
    if (objects) FcObjectSetDestroy(objects);
    if (!listed) return make_error("fontconfig could not list the fonts");

    // Faces grouped by the family's English name, in the order fontconfig lists them.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<FcPattern*>> faces;
    for (int i = 0; i < listed->nfont; ++i) {
        FcPattern* p = listed->fonts[i];
        std::string name = english_family_name(strings_of(p, FC_FAMILY), strings_of(p, FC_FAMILYLANG));
        if (name.empty()) continue;
        auto [it, fresh] = faces.try_emplace(name);
        if (fresh) order.push_back(name);
        it->second.push_back(p);
    }

    PatternPtr regular(FcPatternCreate());
    if (!regular || !FcPatternAddInteger(regular.get(), FC_WEIGHT, FC_WEIGHT_REGULAR) ||
        !FcPatternAddInteger(regular.get(), FC_SLANT, FC_SLANT_ROMAN) ||
        !FcPatternAddInteger(regular.get(), FC_WIDTH, FC_WIDTH_NORMAL))
        return make_error("fontconfig could not make a pattern");

    std::vector<FoundFamily> out;
    out.reserve(order.size());
    for (std::string& name : order) {
        PatternPtr best;
        FcCharSet* cs = regular_charset(config, faces[name], regular.get(), best);
        HasCodePoint has;
        if (cs) {
            auto face = std::make_shared<FaceCharset>(hold, cs);
            has = [face](char32_t c) { return FcCharSetHasChar(face->set, static_cast<FcChar32>(c)) == FcTrue; };
        }
        out.push_back({std::move(name), std::move(has)});
    }
    return out;
}

}  // namespace

Result<std::vector<FoundFamily>> fontconfig_families() {
    FcConfig* config = FcConfigReference(nullptr);  // the current one, set up on first use
    if (!config) return make_error("fontconfig could not be set up");
    return families_of(std::make_shared<ConfigHold>(config));
}

Result<std::vector<FoundFamily>> fontconfig_families_in(const std::filesystem::path& dir) {
    FcConfig* config = FcConfigCreate();
    if (!config) return make_error("fontconfig could not be set up");
    auto hold = std::make_shared<ConfigHold>(config);
    // File by file rather than the folder at once: a configuration without a
    // cache folder would complain that it cannot write the folder's cache.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) return make_error("cannot read the font folder " + dir.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    for (const auto& f : files)  // files that are no font are passed over
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()));
    return families_of(hold);
}

}  // namespace quorin
