#pragma once
// What the schedule objects need from the process around them: folders,
// time, the service, the saved state, settings, the media cache and the main
// window. The data hub provides it; the schedule objects never see the hub.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/HTTPTransact.h"
#include "platform/Clock.h"
#include "terminal/model/TerminalStatus.h"

namespace kova {

class IScheduleHost {
  public:
    virtual ~IScheduleHost() = default;

    // --- environment ------------------------------------------------------------
    // Program folder with trailing "/": state files and caches live there.
    virtual const std::string& AppDir() const = 0;
    virtual IClock& Clock() const = 0;

    // --- service ----------------------------------------------------------------
    virtual const HttpSettings& Http() const = 0;
    // Where every request but init and status goes.
    virtual ServerAddress BusinessServer() const = 0;
    virtual int64_t TerminalId() const = 0;
    // The next heartbeat round asks for the status at once.
    virtual void RequestStatus() = 0;

    // --- saved state ("SaveData.ini") ----------------------------------------------
    virtual SavedState GetSavedState() const = 0;
    // Changes the saved state and writes it.
    virtual void UpdateSavedState(const std::function<void(SavedState&)>& fn) = 0;

    // --- settings -------------------------------------------------------------------
    // One member of the settings document; null when absent.
    virtual Json::Value ConfigMember(const char* key) const = 0;
    // Plan lists are shuffled when loaded from the saved plan.
    virtual bool ShufflePlanLists() const = 0;

    // --- media folder and downloads ----------------------------------------------------
    virtual std::string GetSaveFolder() const = 0;
    // Free space of the media folder's disk, GB.
    virtual float GetSaveDiskFree() const = 0;
    // Cache file of a media URL; isLocal for an absolute local path, which is
    // its own file. Empty when the URL names no safe file in the media folder.
    virtual std::string LocalPathForUrl(const std::string& url, bool& isLocal) const = 0;
    // Whether path holds the item of fileSize (0: not named): the media
    // cache's judgement, which also keeps a length two whole downloads agreed
    // on against a wrong size from the service.
    virtual bool IsCached(const std::string& path, uint64_t fileSize) const = 0;
    // fileSize: the item's size in bytes as the service gives it; 0 unknown.
    virtual void AddDownLoadMusic(const std::string& url, const std::string& name, bool priority,
                                  uint64_t fileSize) = 0;
    // Queues the item unless it is already cached (IsCachedFile), or local
    // while skipLocal.
    virtual void RequestDownloadIfMissing(const std::string& url, const std::string& name,
                                          bool priority, bool skipLocal, uint64_t fileSize) = 0;
    virtual const std::vector<std::string>& MediaExtensions() const = 0;
    virtual const std::vector<std::string>& PictureExtensions() const = 0;

    // --- main window -----------------------------------------------------------------
    virtual void PostMessage(int id, int64_t wParam, int64_t lParam) = 0;
    // Waits until the window has handled the message.
    virtual int64_t SendMessage(int id, int64_t wParam, int64_t lParam, std::string text) = 0;
};

}  // namespace kova
