/*
 * Carries out the service's commands for the remote-control and voice-call clients, and builds the
 * companion programs' paths under the program folder. Before starting a client, these commands
 * stop any running copy of it by its full path. HubRemoteActions forwards its interface calls to
 * the free Farhand functions, to its own CVoxlink and to the hub's push list. CVoxlink keeps two
 * atomic flags: one turns away a second Open while one is under way, the other lets Close act only
 * after a client was started.
 */
#include "terminal/core/HelperPrograms.h"

#include <json/json.h>

#include <fstream>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/AppDir.h"
#include "platform/Process.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

// These are the lParam values of msg::kVoiceCall.
constexpr int64_t kMusicResumes = 1;
constexpr int64_t kMusicPauses = 2;

}  // namespace

// appDir is joined without a separator, so it must end in "/": "C:/kova" would give
// "C:/kovaFH/Farhand".
std::string FarhandPath(const std::string& appDir) {
    return appDir + "FH/Farhand" + kExeSuffix;
}

std::string VoxlinkPath(const std::string& appDir) {
    return appDir + "Voxlink/Voxlink" + kExeSuffix;
}

std::vector<std::string> CompanionPrograms(const std::string& appDir) {
    return {appDir + "Wakewatch" + kExeSuffix, appDir + "Adtandem" + kExeSuffix,
            FarhandPath(appDir), VoxlinkPath(appDir)};
}

void StartFarhand(CKOVAData& hub, IProcessControl& processes, const std::string& command) {
    hub.PlayCMDReset();
    if (!hub.Settings()->farhand) {
        LOG(INFO) << "StartFarhand: the remote-control client is off in the configuration";
        return;
    }
    const std::string program = FarhandPath(hub.AppDir());
    // The running client is stopped first, so a repeated command restarts it with the new argument
    // instead of leaving two copies.
    processes.StopAllByPath(program);
    const std::string dir = hub.AppDir() + "FH/";
    // For example, command "abc" on terminal 42 gives the argument "abc-42", and the client's
    // working folder is FH/.
    const std::string argument = command + "-" + std::to_string(hub.GetStatus().terminalId);
    // The command text comes from the service: it travels as one argument
    // and never meets a shell.
    if (processes.Start(program, {argument}, dir) < 0) {
        LOG(ERROR) << "StartFarhand cannot start " << program;
    }
}

void StopFarhand(CKOVAData& hub, IProcessControl& processes) {
    hub.PlayCMDReset();
    processes.StopAllByPath(FarhandPath(hub.AppDir()));
}

void CVoxlink::Open() {
    LOG(INFO) << "CVoxlink::Open start";
    // exchange returns the previous value. An Open arriving while another still waits on the
    // service returns at once and skips everything, including PlayCMDReset.
    if (!m_callOpening.exchange(true)) {
        m_hub.PlayCMDReset();
        const std::string body = FormBody().Add("id", m_hub.GetStatus().terminalId).Text();
        std::string reply;
        Json::Value doc;
        if (PostForJson(m_hub.Http(), m_hub.GetServers().business, "/api/voxlink/channel", body,
                        reply, doc, "CVoxlink::Open Json parse error:")) {
            Json::Value data = JsonMember(doc, "data");
            // A null data passes silently as an answer without a channel; any other non-object is
            // logged.
            if (data.isObject()) {
                const std::string program = VoxlinkPath(m_hub.AppDir());
                m_processes.StopAllByPath(program);
                const std::string dir = m_hub.AppDir() + "Voxlink/";
                // The shop name is added to the channel object as "username" before the object is
                // written for the client.
                data["username"] = m_hub.GetStatus().shopname;
                if (!WriteJsonFile(dir + "Voxlink.ini", data)) {
                    LOG(ERROR) << "CVoxlink::Open cannot write " << dir << "Voxlink.ini";
                }
                // Music pauses only for a call that can happen.
                if (m_processes.Start(program, {}, dir) >= 0) {
                    m_hub.PostMessage(msg::kVoiceCall, 0, kMusicPauses);
                    m_callActive = true;
                } else {
                    LOG(ERROR) << "CVoxlink::Open cannot start " << program;
                }
            } else if (!data.isNull()) {
                LOG(ERROR) << "CVoxlink::Open channel is not an object: " << LogExcerpt(reply);
            }
        }
        // The flag is cleared on every way out of the branch, including a failed request, so the
        // next Open can try again.
        m_callOpening = false;
    }
    LOG(INFO) << "CVoxlink::Open end";
}

void CVoxlink::Close() {
    m_hub.PlayCMDReset();
    if (!m_callActive) {
        return;
    }
    // Written in place, not renamed over: the client watches this file.
    const std::string path = m_hub.AppDir() + "Voxlink/Voxlink_close.ini";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "close";
    out.close();
    // The stream is checked after close so that a failed flush is caught too. Even then the music
    // resumes and the call is marked over.
    if (!out) {
        LOG(ERROR) << "CVoxlink::Close cannot write " << path;
    }
    m_hub.PostMessage(msg::kVoiceCall, 0, kMusicResumes);
    m_callActive = false;
}

void HubRemoteActions::FetchPushList(int64_t terminalId) {
    if (m_hub.Push().Plan(terminalId)) {
        m_hub.NoteNewMedia();
    }
}

void HubRemoteActions::StartFarhand(const std::string& command) {
    kova::StartFarhand(m_hub, m_processes, command);
}

void HubRemoteActions::StopFarhand() {
    kova::StopFarhand(m_hub, m_processes);
}

}  // namespace kova
