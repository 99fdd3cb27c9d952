#pragma once
// Everything remote play reaches outside the data folder, in one record: the
// download site, the home-network search, the client's log and settings
// places. The program's own comes from default_remote_play_rig(); tests point
// it at loopback stand-ins.
#include <filesystem>
#include <vector>

#include "app/ps5/ps5_discovery.h"
#include "app/ps5/ps5_stream.h"
#include "app/ps5/remote_play_client.h"

namespace quorin {

struct RemotePlayRig {
    ClientDownloadSite site;
    DiscoveryTarget discovery;
    std::vector<std::filesystem::path> log_folders;
    std::filesystem::path client_settings_file;
    Clock* clock = &system_clock();
};

RemotePlayRig default_remote_play_rig();

// The stream start's places over a rig.
StreamPlaces stream_places(const RemotePlayRig& rig, const std::filesystem::path& data_folder,
                           DisplayOpener open_display);

}  // namespace quorin
