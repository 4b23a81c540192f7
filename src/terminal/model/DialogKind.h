#pragma once
// What message 1027 asks of the main window; the number is its wParam.
#include <cstdint>
#include <optional>

namespace kova {

enum class DialogKind : int {
    Enrol = 0,      // show the enrolment panel
    Rename = 1,     // show the rename panel, the window brought back first
    Update = 6,     // stop the companion programs and start the updater
    Text = 7,       // show the service's text in a message box
    DiskFull = 10,  // the same, with the cache limit added (a plan refused for space)
};

constexpr int64_t ToWParam(DialogKind kind) {
    return static_cast<int64_t>(kind);
}

// The kind a message names; nothing for a number that names none.
constexpr std::optional<DialogKind> DialogKindFromWParam(int64_t wParam) {
    switch (wParam) {
        case ToWParam(DialogKind::Enrol):
        case ToWParam(DialogKind::Rename):
        case ToWParam(DialogKind::Update):
        case ToWParam(DialogKind::Text):
        case ToWParam(DialogKind::DiskFull):
            return static_cast<DialogKind>(wParam);
        default:
            return std::nullopt;
    }
}

}  // namespace kova
