#include "terminal/core/HubPlayerHost.h"

#include <json/json.h>

#include "base/Json.h"
#include "base/Text.h"
#include "terminal/core/CKOVAData.h"

namespace kova {

namespace {

// Panel settings also count a non-empty array or object as on.
bool SettingOn(const Json::Value& value) {
    if ((value.isArray() || value.isObject()) && !value.empty()) {
        return true;
    }
    return IsOn(value);
}

// "controlvolume" -> volume 0..100, or -1 when it is not open.
int ControlVolume(const Json::Value& config) {
    const Json::Value& cv = config["controlvolume"];
    if (!cv.isObject() || !SettingOn(cv["open"])) {
        return -1;
    }
    const Json::Value& v = cv["value"];
    double value = 0.0;
    if (v.isNumeric()) {
        value = v.asDouble();
    } else if (v.isString()) {
        value = static_cast<double>(LeadingInt64(v.asString()));
    }
    return static_cast<int>(value / 15.0 * 100.0);
}

}  // namespace

PlayState HubPlayerHost::GetPlayState() const {
    return PlayStateFromInt(m_hub.playState.load());
}

void HubPlayerHost::SetPlayState(PlayState state) {
    m_hub.playState = ToInt(state);
}

int HubPlayerHost::Volume() const {
    return m_hub.volume.load();
}

void HubPlayerHost::SetVolume(int volume) {
    m_hub.volume = volume;
}

int64_t HubPlayerHost::LastAdEndTime() const {
    return m_hub.lastAdEndTime.load();
}

void HubPlayerHost::SetLastAdEndTime(int64_t seconds) {
    m_hub.lastAdEndTime = seconds;
}

int HubPlayerHost::CountOnlinePlay() {
    return m_hub.onlinePlayCount++;
}

void HubPlayerHost::SetPlayingSong(const std::string& title, const std::string& positionText,
                                   bool online) {
    m_hub.playingSong.Update([&](PlayingSongRecord& r) {
        r.title = title;
        r.positionText = positionText;
        r.online = online;
    });
}

void HubPlayerHost::SetPlayingPosition(const std::string& positionText) {
    m_hub.playingSong.Update([&](PlayingSongRecord& r) { r.positionText = positionText; });
}

int64_t HubPlayerHost::TerminalId() const {
    return m_hub.GetStatus().terminalId;
}

int HubPlayerHost::PlayMode() const {
    return m_hub.GetStatus().playMode;
}

void HubPlayerHost::SetPlayMode(int mode) {
    m_hub.SetPlayMode(mode);
}

std::string HubPlayerHost::AudioDevice() const {
    return m_hub.AudioDevice();
}

PanelSettings HubPlayerHost::ReadPanelSettings() const {
    PanelSettings out;
    const Json::Value config = m_hub.GetConfig();
    if (!config.isObject()) {
        return out;
    }
    auto on = [&](const char* key) { return SettingOn(config[key]); };
    out.controlVolume = ControlVolume(config);
    out.volumeShown = on("volumeset");
    out.playPauseShown = on("playandpause");
    out.prevNextShown = !on("hidepnsong");
    out.playModeShown = !on("hideplaymode");
    if (config.isMember("pullprogress")) {
        out.pullProgress = on("pullprogress");
    }
    out.doubleClickQueuesItem = on("doubleclickcutsongchangeplayorder");
    return out;
}

TransitionSettings HubPlayerHost::Transitions() const {
    TransitionSettings out;
    out.seamlessOpen = m_hub.seamlessOpen.load();
    out.seamlessSeconds = m_hub.seamlessSeconds.load();
    out.gradientOpen = m_hub.gradientOpen.load();
    out.gradientSeconds = m_hub.gradientSeconds.load();
    out.switchAndGradient = m_hub.switchAndGradient.load();
    return out;
}

const std::vector<std::string>& HubPlayerHost::MediaExtensions() const {
    return m_hub.MediaExtensions();
}

const std::vector<std::string>& HubPlayerHost::PictureExtensions() const {
    return m_hub.PictureExtensions();
}

int HubPlayerHost::DuckDirection() const {
    return m_hub.AdPlan().duckDirection.load();
}

void HubPlayerHost::SetDuckDirection(int direction) {
    m_hub.AdPlan().duckDirection = direction;
}

int64_t HubPlayerHost::NowSeconds() const {
    return m_hub.Clock().NowSeconds();
}

int64_t HubPlayerHost::SendMessage(const Message& message) {
    return m_hub.SendMessage(message.id, message.wParam, message.lParam, message.text);
}

bool HubPlayerHost::ReadAdSyncWanted() {
    CAdPlan& ad = m_hub.AdPlan();
    ad.ReadAdSyncConfig();
    return ad.adSyncConnected.load();
}

void HubPlayerHost::SetAdSyncConnected(bool connected) {
    m_hub.AdPlan().adSyncConnected = connected;
}

bool HubPlayerHost::AdSyncConnected() const {
    return m_hub.AdPlan().adSyncConnected.load();
}

double HubPlayerHost::DuckRatio() const {
    return m_hub.AdPlan().duckRatio.load();
}

int HubPlayerHost::DuckMode() const {
    return m_hub.AdPlan().duckMode.load();
}

void HubPlayerHost::SetDuckMode(int mode) {
    m_hub.AdPlan().duckMode = mode;
}

}  // namespace kova
