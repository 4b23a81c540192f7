#pragma once
// The media, simulator and program folder both end-to-end suites start from.
#include <filesystem>
#include <memory>
#include <string>

#include "CloudSimHarness.h"
#include "TestSupport.h"

namespace kova::test {

// Short tones under the default world's media names; libvlc reads a WAV
// whatever its name.
inline void WriteToneMedia(const TempDir& media) {
    for (const char* name : {"song1.mp3", "song2.mp3", "song3.mp3", "ad1.mp3", "ad2.mp3"}) {
        media.Write(name, ToneWav(3000, name[0] == 'a' ? 880.0 : 440.0, 9000.0));
    }
}

// The simulator with the default world, serving media.
inline std::unique_ptr<CloudSim> StartDefaultWorld(const TempDir& media) {
    CloudSimOptions opts;
    opts.worldFile = std::string(KOVA_SOURCE_DIR) + "/tools/cloudsim/worlds/default.json";
    opts.mediaDir = media.str();
    return std::make_unique<CloudSim>(opts);
}

// A program folder with the skin, every server at the simulator, version 100
// and play mode 1; enrolment is left to the caller.
inline void WriteProgramFolder(const TempDir& prog, int port) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KOVA_SOURCE_DIR) / "skin", prog.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string p = std::to_string(port);
    prog.Write("Server.ini", R"({ "ip": "127.0.0.1", "port": )" + p +
                                 R"(, "statusserverip": "127.0.0.1", "statusserverport": )" + p +
                                 R"(, "businessserverip": "127.0.0.1", )" +
                                 R"("businessserverport": )" + p + " }");
    prog.Write("Ver.ini", "100");
    prog.Write("Config.ini", R"({ "playmode": 1 })");
    // Trusts the update packages the simulator signs (PublishSignedVersion).
    fs::create_directories(prog.path() / "update-keys");
    fs::copy_file(CloudSim::UpdateTestPublicKey(), prog.path() / "update-keys/update-test.pem",
                  fs::copy_options::overwrite_existing);
}

}  // namespace kova::test
