/*
 * Moves the music's volume in small timed steps for the song-to-song gradient and for ducking
 * around the helper's ads. Each ramp runs on a worker from the group. The worker only computes
 * levels and posts them as encoded steps; OnStep applies them to the engine on the GUI thread.
 * Each fade or duck takes a new generation number, and the worker loop and OnStep both compare it
 * with the current one, so an older ramp stops as soon as a newer one starts. Announce and the
 * settle delay use the same post path, with a single step after one wait.
 */
#include "terminal/playback/VolumeRamps.h"

#include "base/WorkerGroup.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

constexpr int kDirectionIn = 1;
constexpr int kDirectionOut = 2;
constexpr unsigned kKindBits = 2;
constexpr uint64_t kKindMask = 3;

}  // namespace

// Packs the generation above the two kind bits. Generation 3 with Fade (1) gives 3 << 2 | 1 = 13,
// and Decode splits 13 back into 13 & 3 = 1 and 13 >> 2 = 3.
Message VolumeRamps::Encode(const Step& step) {
    const auto lParam =
        static_cast<int64_t>((step.generation << kKindBits) | static_cast<uint64_t>(step.kind));
    return Message{msg::kVolumeStep, step.value, lParam, {}};
}

VolumeRamps::Step VolumeRamps::Decode(const Message& message) {
    const auto bits = static_cast<uint64_t>(message.lParam);
    return Step{static_cast<Step::Kind>(bits & kKindMask), message.wParam, bits >> kKindBits};
}

VolumeRamps::VolumeRamps(IPlayerHost& host, IPlayerEngine& engine, IAdSyncLink& adSync,
                         WorkerGroup& workers)
    : m_host(host),
      m_engine(engine),
      m_adSync(adSync),
      m_workers(workers),
      m_wait([&workers](std::chrono::milliseconds ms) { return workers.SleepFor(ms); }) {}

void VolumeRamps::SetTimes(const Times& times) {
    m_fadeStepMs = times.fadeStepMs;
    m_duckStepMs = times.duckStepMs;
    m_duckSettleMs = times.duckSettleMs;
    m_announceMs = times.announceMs;
}

void VolumeRamps::ApplyVolume() {
    // The operator's level first goes unscaled to the helper and the engine. While the helper
    // keeps the music ducked, the engine then gets the scaled level instead: 80 at ratio 0.25
    // becomes 20.
    const int v = m_host.Volume();
    m_adSync.SendVolume(v);
    m_engine.SetVolume(v);
    if (m_adSync.Connected() && m_adSync.GetDuckMode() == DuckMode::StaysDucked) {
        m_engine.SetVolume(static_cast<int>(v * m_adSync.DuckRatio()));
    }
}

// --- seamless switch and gradient -------------------------------------------------------

void VolumeRamps::MusicStarted() {
    GradientCheck(0);
}

bool VolumeRamps::MusicPosition(int64_t timeMs, int64_t lengthMs) {
    const auto s = m_host.Settings();
    // Whole seconds left, truncated. Length 200000 at 195500 gives 4, which jumps when
    // seamless.seconds is 5 or more. The r >= 1 check keeps the last partial second from jumping.
    const int64_t r = (lengthMs - timeMs) / 1000;
    const bool jump =
        (s->seamless.open || s->switchAndGradient) && r >= 1 && r <= s->seamless.seconds;
    if (jump) {
        m_engine.SetTime(lengthMs);
    }
    GradientCheck(r);
    return jump;
}

void VolumeRamps::GradientCheck(int64_t remainingSeconds) {
    const auto s = m_host.Settings();
    // A nonzero m_gradientDirection means a fade is armed and its worker has not started yet, so
    // this position event starts nothing.
    if ((!s->gradient.open && !s->switchAndGradient) || m_gradientDirection != 0) {
        return;
    }
    int direction = 0;
    // MusicStarted passes 0 to fade in. A fade out fires at the one whole second equal to the
    // gradient time, or to seamless plus gradient when the switch and the gradient run together.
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
    // Raising the generation here, on the GUI thread, makes any older fade worker stop at its next
    // check. OnStep also drops the older fade's queued steps.
    const uint64_t generation = ++m_fadeGeneration;
    const int volume = m_host.Volume();
    const int seconds = m_host.Settings()->gradient.seconds;
    m_workers.Start([this, direction, generation, volume, seconds] {
        // Clearing this lets the next direction arm once this worker runs.
        m_gradientDirection = 0;
        // Volume 80 over 5 seconds gives a step of 40 / 15 ≈ 2.67. There are 2*5-1 = 9 steps, so a
        // fade in goes 40 → 64 and then a final 80, and a fade out goes 80 → 56. With zero
        // seconds, nothing is posted except the fade in's final level.
        const double step = seconds > 0 ? volume * 0.5 / (2.0 * seconds * 1.5) : 0.0;
        double level = direction == kDirectionIn ? static_cast<int>(volume * 0.5) : volume;
        for (int i = 0; i < 2 * seconds - 1; ++i) {
            // A newer fade (the next item's fade in) takes over.
            if (m_fadeGeneration != generation) {
                return;
            }
            level = direction == kDirectionIn ? level + step : level - step;
            if (!Post({Step::Kind::Fade, static_cast<int>(level), generation}) ||
                !Wait(m_fadeStepMs)) {
                return;
            }
        }
        // Only a fade in ends on the exact operator level; a fade out leaves the last stepped
        // level.
        if (direction == kDirectionIn && m_fadeGeneration == generation) {
            Post({Step::Kind::Fade, volume, generation});
        }
    });
}

// --- ducking ---------------------------------------------------------------------------

void VolumeRamps::OnDuck(int64_t wParam) {
    if (!m_adSync.Connected()) {
        return;
    }
    // Any other wParam leaves the choice to the helper's duck mode.
    if (wParam == 1) {
        m_duckDirection = DuckDirection::Down;
        StartDuck();
        return;
    }
    switch (m_adSync.GetDuckMode()) {
        case DuckMode::StaysDucked: {
            // The helper's own volume settles first; the GUI thread goes on.
            const uint64_t generation = m_duckGeneration;
            m_workers.Start([this, generation] {
                if (Wait(m_duckSettleMs)) {
                    Post({Step::Kind::Settle, 0, generation});
                }
            });
            break;
        }
        case DuckMode::AdEnded:
            m_duckDirection = DuckDirection::Up;
            StartDuck();
            break;
        default:
            break;
    }
}

bool VolumeRamps::Announce() {
    // Only one announcement waits at a time; a second call while one is pending returns false
    // without starting a worker.
    if (m_announcing.exchange(true)) {
        return false;
    }
    const uint64_t generation = ++m_announceGeneration;
    m_workers.Start([this, generation] {
        if (Wait(m_announceMs)) {
            Post({Step::Kind::Announce, 0, generation});
        }
    });
    return true;
}

bool VolumeRamps::TakeAnnouncement(const Step& step) {
    // A step from an older announcement, or one arriving after the flag was cleared, is refused
    // and leaves the flag unchanged.
    if (step.kind != Step::Kind::Announce || step.generation != m_announceGeneration ||
        !m_announcing) {
        return false;
    }
    m_announcing = false;
    return true;
}

void VolumeRamps::StartDuck() {
    // A newer duck ends the older one's steps, so the older one cannot reset
    // the direction under the newer one.
    const uint64_t generation = ++m_duckGeneration;
    m_workers.Start([this, generation] {
        // Reads the direction when the worker starts, not when StartDuck was called.
        if (m_duckDirection == DuckDirection::None) {
            return;
        }
        // The step after the last one only says the music stands still again.
        for (int w = 0; w <= kDuckSteps; ++w) {
            // Posts step numbers 0 to kDuckSteps, six posts for 5 steps, with a wait after each
            // one except the last.
            if (m_duckGeneration != generation || !Post({Step::Kind::Duck, w, generation})) {
                return;
            }
            if (w < kDuckSteps && !Wait(m_duckStepMs)) {
                return;
            }
        }
    });
}

// --- the steps on the GUI thread ---------------------------------------------------------

bool VolumeRamps::Post(const Step& step) {
    // Reads the target once, so a SetTarget between the check and the post cannot switch targets
    // mid-call.
    IMessageTarget* target = m_target;
    if (m_workers.StopRequested() || target == nullptr) {
        return false;
    }
    target->Post(Encode(step));
    return true;
}

void VolumeRamps::OnStep(const Message& message) {
    const Step step = Decode(message);
    if (step.kind == Step::Kind::Fade) {
        // Fade steps only apply while their generation is still current; negative levels are
        // ignored.
        if (step.generation == m_fadeGeneration && step.value >= 0) {
            m_engine.SetVolume(static_cast<int>(step.value));
        }
        return;
    }
    if (step.kind == Step::Kind::Settle) {
        ApplyVolume();
        return;
    }
    if (step.kind != Step::Kind::Duck) {
        return;
    }
    // Out-of-range step numbers and steps from a superseded duck are ignored.
    if (step.generation != m_duckGeneration || step.value < 0 || step.value > kDuckSteps) {
        return;
    }
    if (step.value == kDuckSteps) {
        m_duckDirection = DuckDirection::None;
        return;
    }
    const double a = m_adSync.DuckRatio();
    const double b = m_host.Volume();
    // With ratio a = 0.2 and volume b = 100, d = 16. Down goes 84, 68, 52, 36, 20 for steps 0..4,
    // and up goes 36, 52, 68, 84, 100. Both end on the target level. Step 5 then clears the
    // direction.
    const double d = (1.0 - a) * b / kDuckSteps;
    const double e = static_cast<double>(step.value + 1);
    double level = b;
    const DuckDirection direction = m_duckDirection;
    if (direction == DuckDirection::Down) {
        level = b - d * e;
    } else if (direction == DuckDirection::Up) {
        level = a * b + e * d;
    }
    if (level >= 0) {
        m_engine.SetVolume(static_cast<int>(level));
    }
}

}  // namespace kova
