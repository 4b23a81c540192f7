/*
 * Declares the adapter through which the schedule objects see the data hub, over the IScheduleHost
 * interface. It holds only a reference to the hub, so the hub must outlive it, and it keeps no
 * state of its own.
 */
#pragma once
// The data hub as the schedule objects see it.
#include "terminal/schedule/ScheduleHost.h"

namespace kova {

// A forward declaration is enough here because only the reference is held; the .cpp includes the
// hub itself.
class CKOVAData;

class HubScheduleHost final : public IScheduleHost {
  public:
    // Explicit, so a hub is never turned into a host without the caller asking for it.
    explicit HubScheduleHost(CKOVAData& hub) : m_hub(hub) {}

    const std::string& AppDir() const override;
    IClock& Clock() const override;
    const HttpSettings& Http() const override;
    ServerAddress BusinessServer() const override;
    int64_t TerminalId() const override;
    void RequestStatus() override;
    SavedState GetSavedState() const override;
    void UpdateSavedState(const std::function<void(SavedState&)>& fn) override;
    Json::Value ConfigMember(const char* key) const override;
    bool ShufflePlanLists() const override;
    std::string GetSaveFolder() const override;
    float GetSaveDiskFree() const override;
    std::string LocalPathForUrl(const std::string& url, bool& isLocal) const override;
    bool IsCached(const std::string& path, uint64_t fileSize) const override;
    void AddDownLoadMusic(const std::string& url, const std::string& name, bool priority,
                          uint64_t fileSize) override;
    void RequestDownloadIfMissing(const std::string& url, const std::string& name, bool priority,
                                  bool skipLocal, uint64_t fileSize) override;
    const std::vector<std::string>& MediaExtensions() const override;
    const std::vector<std::string>& PictureExtensions() const override;
    void PostMessage(int id, int64_t wParam, int64_t lParam) override;
    int64_t SendMessage(int id, int64_t wParam, int64_t lParam, std::string text) override;

  private:
    // Not owned: the reference also makes the host impossible to copy-assign.
    CKOVAData& m_hub;
};

}  // namespace kova
