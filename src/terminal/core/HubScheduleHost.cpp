/*
 * Gives the schedule objects their host over the data hub. Nearly every call forwards to
 * CKOVAData, its clock, its cache, its servers or its status report, and adds no state of its own.
 * The only choices made here are in ShufflePlanLists, which reads the openDisruptionPlanList
 * setting, and in PostMessage, which notes new media before a plan update goes out.
 */
#include "terminal/core/HubScheduleHost.h"

#include <utility>

#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"

namespace kova {

const std::string& HubScheduleHost::AppDir() const {
    return m_hub.AppDir();
}

IClock& HubScheduleHost::Clock() const {
    return m_hub.Clock();
}

const HttpSettings& HubScheduleHost::Http() const {
    return m_hub.Http();
}

ServerAddress HubScheduleHost::BusinessServer() const {
    // Only the business entry of the hub's server set is handed on.
    return m_hub.GetServers().business;
}

int64_t HubScheduleHost::TerminalId() const {
    return m_hub.GetStatus().terminalId;
}

void HubScheduleHost::RequestStatus() {
    m_hub.RequestStatus();
}

SavedState HubScheduleHost::GetSavedState() const {
    return m_hub.GetSavedState();
}

void HubScheduleHost::UpdateSavedState(const std::function<void(SavedState&)>& fn) {
    m_hub.UpdateSavedState(fn);
}

Json::Value HubScheduleHost::ConfigMember(const char* key) const {
    return m_hub.ConfigMember(key);
}

bool HubScheduleHost::ShufflePlanLists() const {
    // Read from the current settings on every call, so a settings change shows at the next call.
    return m_hub.Settings()->openDisruptionPlanList;
}

std::string HubScheduleHost::GetSaveFolder() const {
    return m_hub.GetSaveFolder();
}

float HubScheduleHost::GetSaveDiskFree() const {
    return m_hub.GetSaveDiskFree();
}

std::string HubScheduleHost::LocalPathForUrl(const std::string& url, bool& isLocal) const {
    return m_hub.LocalPathForUrl(url, isLocal);
}

bool HubScheduleHost::IsCached(const std::string& path, uint64_t fileSize) const {
    // Asked of the hub's cache object and not of the disk directly.
    return m_hub.Cache().IsCached(path, fileSize);
}

void HubScheduleHost::AddDownLoadMusic(const std::string& url, const std::string& name,
                                       bool priority, uint64_t fileSize) {
    m_hub.AddDownLoadMusic(url, name, priority, fileSize);
}

void HubScheduleHost::RequestDownloadIfMissing(const std::string& url, const std::string& name,
                                               bool priority, bool skipLocal, uint64_t fileSize) {
    m_hub.RequestDownloadIfMissing(url, name, priority, skipLocal, fileSize);
}

const std::vector<std::string>& HubScheduleHost::MediaExtensions() const {
    return m_hub.MediaExtensions();
}

const std::vector<std::string>& HubScheduleHost::PictureExtensions() const {
    return m_hub.PictureExtensions();
}

void HubScheduleHost::PostMessage(int id, int64_t wParam, int64_t lParam) {
    // Only a plan update counts as new media, and the hub notes it before the message goes out, so
    // whoever handles the message already sees the new count.
    if (id == msg::kUpdatePlan) {
        m_hub.NoteNewMedia();
    }
    m_hub.PostMessage(id, wParam, lParam);
}

int64_t HubScheduleHost::SendMessage(int id, int64_t wParam, int64_t lParam, std::string text) {
    // The text is moved into the hub, and the value returned is the hub's answer.
    return m_hub.SendMessage(id, wParam, lParam, std::move(text));
}

}  // namespace kova
