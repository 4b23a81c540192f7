#pragma once
// A data hub in a temp program folder whose servers are all the simulator.
#include <memory>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"

namespace kova::test {

inline HttpSettings FastHttp() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    s.connectAttempts = 1;
    s.stallTimeout = std::chrono::milliseconds(3000);
    s.maxBytesPerSecond = 0;
    return s;
}

// port 0 or 1 gives a dead address (nothing listens there). clock: null for
// the real one.
inline std::unique_ptr<CKOVAData> MakeSimHub(const TempDir& dir, int port, IMessageTarget* target,
                                             IClock* clock = nullptr,
                                             const HttpSettings& http = FastHttp()) {
    Json::Value server;
    for (const char* key : {"ip", "statusserverip", "businessserverip"}) {
        server[key] = "127.0.0.1";
    }
    for (const char* key : {"port", "statusserverport", "businessserverport"}) {
        server[key] = port;
    }
    WriteJsonFile(dir.path() / "Server.ini", server);
    HubEnvironment env;
    env.appDir = dir.str();
    env.http = http;
    env.clock = clock;
    auto hub = std::make_unique<CKOVAData>(env);
    hub->SetMessageTarget(target);
    return hub;
}

inline void WriteEnrolled(const TempDir& dir) {
    dir.Write("SaveData.ini", R"({"Code":"100001ABCDEF","terminalId":100001,"shopcode":"SC1"})");
}

}  // namespace kova::test
