#pragma once
// The whole-picture translation of one saved picture, as the desktop snapshot
// does it, with the blocks printed.
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/snapshot/pipeline.h"
#include "core/snapshot/records.h"

namespace quorin {

// "[x y w h] n line(s) align fg #… bg #… | English -> translation", fractions to 3 decimals.
std::string snapshot_block_line(const SnapshotBlock& b);

// Options "--service <id>" (replaces snap_service) and "--json <file>" (the
// whole result, written after the printed lines). Prints to the standard output.
Status run_snapshot_test(const std::string& picture_path, const std::vector<std::string>& args,
                         const RecognizerFactory& make_recognizer);

}  // namespace quorin
