#include "terminal/playback/VolumeRamps.h"

#include <chrono>
#include <thread>

#include "base/WorkerGroup.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

constexpr int kDirectionIn = 1;
constexpr int kDirectionOut = 2;
constexpr int kDuckDown = 1;
constexpr int kDuckUp = 2;
constexpr int kHelperKeepsDucked = 1;
constexpr int kHelperAdEnded = 3;

}  // namespace

Message VolumeRamps::Encode(const Step& step) {
    const auto lParam = static_cast<int64_t>((step.generation << 1U) | (step.fade ? 1U : 0U));
    return Message{msg::kVolumeStep, step.value, lParam, {}};
}

VolumeRamps::Step VolumeRamps::Decode(const Message& message) {
    const auto bits = static_cast<uint64_t>(message.lParam);
    return Step{(bits & 1U) != 0, message.wParam, bits >> 1U};
}

VolumeRamps::VolumeRamps(IPlayerHost& host, IPlayerEngine& engine, IAdSyncLink& adSync,
                         WorkerGroup& workers)
    : m_host(host), m_engine(engine), m_adSync(adSync), m_workers(workers) {}

void VolumeRamps::SetStepTimes(int fadeStepMs, int duckStepMs, int duckSettleMs) {
    m_fadeStepMs = fadeStepMs;
    m_duckStepMs = duckStepMs;
    m_duckSettleMs = duckSettleMs;
}

void VolumeRamps::ApplyVolume() {
    const int v = m_host.Volume();
    m_adSync.SendVolume(v);
    m_engine.SetVolume(v);
    if (m_adSync.Connected() && m_adSync.DuckMode() == kHelperKeepsDucked) {
        m_engine.SetVolume(static_cast<int>(v * m_adSync.DuckRatio()));
    }
}

// --- seamless switch and gradient -------------------------------------------------------

void VolumeRamps::MusicStarted() {
    GradientCheck(0);
}

void VolumeRamps::MusicPosition(int64_t timeMs, int64_t lengthMs) {
    const auto s = m_host.Settings();
    const int64_t r = (lengthMs - timeMs) / 1000;
    if ((s->seamless.open || s->switchAndGradient) && r >= 1 && r <= s->seamless.seconds) {
        m_engine.SetTime(lengthMs);
    }
    GradientCheck(r);
}

void VolumeRamps::GradientCheck(int64_t remainingSeconds) {
    const auto s = m_host.Settings();
    if ((!s->gradient.open && !s->switchAndGradient) || m_gradientDirection != 0) {
        return;
    }
    int direction = 0;
    if (remainingSeconds == 0) {
        direction = kDirectionIn;
    } else if ((s->gradient.open && remainingSeconds == s->gradient.seconds) ||
               (s->switchAndGradient &&
                remainingSeconds == s->seamless.seconds + s->gradient.seconds)) {
        direction = kDirectionOut;
    }
    if (direction == 0) {
        return;
    }
    // Position events come several times a second: one fade per item and way.
    const uint64_t item = m_engine.CurrentItem();
    if (item == m_fadeItem && direction == m_fadeWay) {
        return;
    }
    m_fadeItem = item;
    m_fadeWay = direction;
    m_gradientDirection = direction;
    StartFade(direction);
}

void VolumeRamps::StartFade(int direction) {
    const uint64_t generation = ++m_fadeGeneration;
    const int volume = m_host.Volume();
    const int seconds = m_host.Settings()->gradient.seconds;
    m_workers.Start([this, direction, generation, volume, seconds] {
        m_gradientDirection = 0;
        const double step = seconds > 0 ? volume * 0.5 / (2.0 * seconds * 1.5) : 0.0;
        double level = direction == kDirectionIn ? static_cast<int>(volume * 0.5) : volume;
        for (int i = 0; i < 2 * seconds - 1; ++i) {
            // A newer fade (the next item's fade in) takes over.
            if (m_fadeGeneration != generation) {
                return;
            }
            level = direction == kDirectionIn ? level + step : level - step;
            if (!Post({true, static_cast<int>(level), generation}) ||
                !m_workers.SleepFor(std::chrono::milliseconds(m_fadeStepMs.load()))) {
                return;
            }
        }
        if (direction == kDirectionIn && m_fadeGeneration == generation) {
            Post({true, volume, generation});
        }
    });
}

// --- ducking ---------------------------------------------------------------------------

void VolumeRamps::OnDuck(int64_t wParam) {
    if (!m_adSync.Connected()) {
        return;
    }
    if (wParam == 1) {
        m_host.SetDuckDirection(kDuckDown);
        StartDuck();
        return;
    }
    switch (m_adSync.DuckMode()) {
        case kHelperKeepsDucked:
            std::this_thread::sleep_for(std::chrono::milliseconds(m_duckSettleMs.load()));
            ApplyVolume();
            break;
        case kHelperAdEnded:
            m_host.SetDuckDirection(kDuckUp);
            StartDuck();
            break;
        default:
            break;
    }
}

void VolumeRamps::StartDuck() {
    // A newer duck ends the older one's steps, so the older one cannot reset
    // the direction under the newer one.
    const uint64_t generation = ++m_duckGeneration;
    m_workers.Start([this, generation] {
        if (m_host.DuckDirection() <= 0) {
            return;
        }
        // The step after the last one only says the music stands still again.
        for (int w = 0; w <= kDuckSteps; ++w) {
            if (m_duckGeneration != generation || !Post({false, w, generation})) {
                return;
            }
            if (w < kDuckSteps &&
                !m_workers.SleepFor(std::chrono::milliseconds(m_duckStepMs.load()))) {
                return;
            }
        }
    });
}

// --- the steps on the GUI thread ---------------------------------------------------------

bool VolumeRamps::Post(const Step& step) {
    IMessageTarget* target = m_target;
    if (m_workers.StopRequested() || target == nullptr) {
        return false;
    }
    target->Post(Encode(step));
    return true;
}

void VolumeRamps::OnStep(const Message& message) {
    const Step step = Decode(message);
    if (step.fade) {
        if (step.generation == m_fadeGeneration && step.value >= 0) {
            m_engine.SetVolume(static_cast<int>(step.value));
        }
        return;
    }
    if (step.generation != m_duckGeneration || step.value < 0 || step.value > kDuckSteps) {
        return;
    }
    if (step.value == kDuckSteps) {
        m_host.SetDuckDirection(0);
        return;
    }
    const double a = m_adSync.DuckRatio();
    const double b = m_host.Volume();
    const double d = (1.0 - a) * b / kDuckSteps;
    const double e = static_cast<double>(step.value + 1);
    double level = b;
    const int direction = m_host.DuckDirection();
    if (direction == kDuckDown) {
        level = b - d * e;
    } else if (direction == kDuckUp) {
        level = a * b + e * d;
    }
    if (level >= 0) {
        m_engine.SetVolume(static_cast<int>(level));
    }
}

}  // namespace kova
