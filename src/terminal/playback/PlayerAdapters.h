#pragma once
// The controller's engine and browser interfaces over the real things.
#include <string>
#include <string_view>
#include <utility>

#include "terminal/playback/MediaEngine.h"
#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class IProcessControl;

class MediaEnginePlayer final : public IPlayerEngine {
  public:
    // videoMode: the engine renders into a video window (its end-of-item
    // stop then runs on a worker).
    MediaEnginePlayer(MediaEngine& engine, bool videoMode) : m_engine(engine), m_video(videoMode) {}

    bool Open(const std::string& audioDevice, const std::string& path) override {
        return m_engine.Open(audioDevice, path);
    }
    bool Prepare(const std::string& path) override { return m_engine.Prepare(path); }
    void Stop() override { m_engine.Stop(); }
    bool StopIfCurrent(uint64_t item) override { return m_engine.StopIfCurrent(item); }
    void Pause() override { m_engine.Pause(); }
    void Resume() override { m_engine.Resume(); }
    int64_t GetTime() const override { return m_engine.GetTime(); }
    int64_t GetLength() const override { return m_engine.GetLength(); }
    void SetTime(int64_t ms) override { m_engine.SetTime(ms); }
    void SetVolume(int volume) override { m_engine.SetVolume(volume); }
    void KeepPositionDetail(int64_t ms) override { m_engine.KeepPositionDetail(ms); }
    void Foresee(const std::string& path) override { m_engine.Foresee(path); }
    uint64_t CurrentItem() const override { return m_engine.CurrentItem(); }
    ItemEnd EndOfItem() const override {
        const MediaEngine::EndFacts f = m_engine.EndOfItem();
        return {f.decoded, f.heard, f.lengthMs, f.reachedMs};
    }
    bool VideoMode() const override { return m_video; }
    void ListAudioDevices() override {
        AudioDeviceMap devices;
        m_engine.ListAudioDevices(devices);
    }

  private:
    MediaEngine& m_engine;
    bool m_video;
};

// True for an http:// or https:// location (scheme in any case).
bool IsWebLocation(std::string_view location);

// Web-page items: the browser program started with "--kiosk" and the page;
// only web locations are opened.
class KioskBrowser final : public IWebBrowser {
  public:
    KioskBrowser(IProcessControl& processes, std::string program, std::string workDir)
        : m_processes(processes), m_program(std::move(program)), m_workDir(std::move(workDir)) {}
    bool OpenKiosk(const std::string& location) override;

  private:
    IProcessControl& m_processes;
    std::string m_program;
    std::string m_workDir;
};

}  // namespace kova
