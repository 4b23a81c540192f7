/*
 * A keypad window that builds a number from on-screen keys or the keyboard, then hands it, with
 * the two texts and the combo choices, to CallWorker through m_worker. OnInitDialog must run
 * first: it lays out every skinned control, loads the saved settings and leaves the window
 * collapsed to its call button. OnCommand is the one route for every button, so on-screen keys and
 * typed characters end up in the same place. m_calling allows one call at a time and is shared
 * with the worker's function; the completion function updates the prompt, the recent list and the
 * number.
 */
#include "terminal/dialogs/CDlgCallStation.h"

#include <QKeyEvent>
#include <QPainter>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/LocalVoice.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "CallStationDlg";

// Words nobody has changed yet speak the skin's language; saved ones stay.
QString CallWords(const std::string& saved, const std::string& builtIn, const char* skinKey) {
    const std::string skin = SkinSection(kSection)[skinKey].asString();
    // Example: the saved front text equals the built-in default and the skin gives its own words,
    // so the skin's words show; once the operator saves other words, or the skin gives none, the
    // saved ones show.
    return FromUtf8(saved == builtIn && !skin.empty() ? skin : saved);
}
// Keys are 5 design units apart.
constexpr int kKeyGap = 5;
// Ten digits at five per row make two rows of five.
constexpr int kDigitsPerRow = 5;
// Twenty-six letters at nine per row make rows of 9, 9 and 8.
constexpr int kLettersPerRow = 9;

}  // namespace

// The edits and combos take this dialog as parent; the window flags are set here, before
// OnInitDialog lays anything out.
CDlgCallStation::CDlgCallStation(CKOVAData& hub)
    : CMyDialogBase(nullptr, kTemplate),
      m_hub(hub),
      m_frontedit(this),
      m_behindedit(this),
      m_comboplaycount(this),
      m_combovoice(this),
      m_combospeed(this),
      m_combovolume(this),
      m_combopit(this) {
    // No taskbar entry, above every ordinary window.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

// Maps a command to its fixed button. Any command not listed, kSave and the key commands included,
// gives m_savebt, so keys must be looked up through Key instead.
CMyImageButton& CDlgCallStation::Button(int command) {
    switch (command) {
        case kExpand:
            return m_callshowbt;
        case kCollapse:
            return m_minbt;
        case kClean:
            return m_cleanbt;
        case kBackspace:
            return m_backspacebt;
        case kCall:
            return m_callbt;
        case kConfig:
            return m_configbt;
        default:
            return m_savebt;
    }
}

// Looks the command up in the digit keys, then the letter keys; nullptr for any command that is
// not a key, which the default case of OnCommand relies on.
CMyImageButton* CDlgCallStation::Key(int command) {
    for (KeyMap* keys : {&m_digits, &m_letters}) {
        if (const auto it = keys->find(command); it != keys->end()) {
            return it->second.get();
        }
    }
    return nullptr;
}

void CDlgCallStation::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgCallStation::OnInitDialog");
    SkinWindow(kSection, this, kPlaceFit);
    const CallSettings settings = LoadCallSettings(m_hub.AppDir());
    // Each button hands its own command back to OnCommand through this handler.
    const auto handler = [this](int c) { OnCommand(c); };

    SkinImageButton(kSection, "callshowbt", this, &m_callshowbt);
    m_callshowbt.SetCommandHandler(handler, kExpand);
    // The caption sits below the button's picture.
    m_callshowbt.SetFontStyle(1);
    // The inset is 60% of the button's height: a button 50 high gets 30. A height of 0 or 1 gives
    // 0, and then no inset is set.
    if (const int inset = m_callshowbt.Rect().height() * 6 / 10; inset > 0) {
        m_callshowbt.SetInsets(inset, 0);
    }
    SkinText(kSection, "numberstatic", this, &m_numberstatic);
    SkinImageButton(kSection, "minbt", this, &m_minbt);
    m_minbt.SetCommandHandler(handler, kCollapse);

    QStringList digits;
    for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}) {
        digits << QString::fromLatin1(d);
    }
    // Commands run from kFirstDigit: 1007 is "1", 1015 is "9" and 1016 is "0", which matches
    // kLastDigit.
    MakeKeys("figurebt", kFirstDigit, digits, kDigitsPerRow, m_digits);
    QStringList letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters << QString(QLatin1Char(c));
    }
    // Letters take 1017 for "A" through 1042 for "Z", which matches kLastLetter.
    MakeKeys("letterbt", kFirstLetter, letters, kLettersPerRow, m_letters);

    const std::pair<const char*, int> buttons[] = {
        {"cleanbt", kClean}, {"backspacebt", kBackspace}, {"callbt", kCall}, {"configbt", kConfig}};
    for (const auto& [name, command] : buttons) {
        // Button returns the member for each command, so the skin fills the right object and the
        // handler is attached to that same object.
        SkinImageButton(kSection, name, this, &Button(command));
        Button(command).SetCommandHandler(handler, command);
    }

    SkinEdit(kSection, "frontedit", this, &m_frontedit);
    m_frontedit.SetEditText(CallWords(settings.front, DefaultCallSettings().front, "frontdefault"));
    SkinEdit(kSection, "behindedit", this, &m_behindedit);
    m_behindedit.SetEditText(
        CallWords(settings.behind, DefaultCallSettings().behind, "behinddefault"));
    const std::pair<const char*, std::pair<CMyComboBox*, int>> combos[] = {
        {"comboplaycount", {&m_comboplaycount, settings.playCount}},
        {"combovoice", {&m_combovoice, settings.voice}},
        {"combospeed", {&m_combospeed, settings.speed}},
        {"combovolume", {&m_combovolume, settings.volume}},
        {"combopit", {&m_combopit, settings.pit}}};
    for (const auto& [name, combo] : combos) {
        SkinComboBox(kSection, name, this, combo.first);
        // The saved values are list indices; SaveSettings and StartCall read them back by index.
        combo.first->setCurrentIndex(combo.second);
    }
    SkinImageButton(kSection, "savebt", this, &m_savebt);
    m_savebt.SetCommandHandler(handler, kSave);
    // Starts with the settings hidden. Since no call is running yet, this also hides the prompt.
    ShowSettings(false);

    SkinText(kSection, "promptstatic", this, &m_promptstatic);
    m_promptstatic.SetVisible(false);
    // The skin's prompt colour is kept so it can be restored after a failed call has turned the
    // prompt to the failure colour.
    m_promptColour = m_promptstatic.Colour();
    SkinText(kSection, "recentstatic", this, &m_recentstatic);
    m_recentstatic.SetVisible(false);
    // The two edits say what they hold, and the sentence they make shows.
    for (auto [edit, key] : {std::pair{&m_frontedit, "fronttip"}, {&m_behindedit, "behindtip"}}) {
        const QString tip = FromUtf8(SkinSection(kSection)[key].asString());
        edit->setPlaceholderText(tip);
        edit->setToolTip(tip);
        // Each edit by the operator rebuilds the preview sentence.
        connect(edit, &QLineEdit::textEdited, this, [this] { ShowPreview(); });
    }
    // Strong focus lets the window take key presses for keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // Collapse needs the size of the skinned call button, so it comes last.
    Collapse();
}

void CDlgCallStation::MakeKeys(const char* element, int first, const QStringList& captions,
                               int perRow, KeyMap& keys) {
    const int gap = Scaler().H(kKeyGap);
    QRect rect;
    QPoint rowStart;
    for (int i = 0; i < captions.size(); ++i) {
        const int command = first + i;
        auto key = std::make_unique<CMyImageButton>();
        SkinImageButton(kSection, element, this, key.get());
        // The first key keeps the rectangle the skin gave it. Every later key is placed from that
        // rectangle, overriding the skin's own position.
        if (i == 0) {
            rect = key->Rect();
            rowStart = rect.topLeft();
        }
        key->SetRect(rect);
        key->SetCaption(captions[i], false);
        key->SetCommandHandler([this](int c) { OnCommand(c); }, command);
        // Example with perRow 5: keys 0 to 4 each step right by the width plus the gap. After key
        // 4, the next rectangle goes back to the row's left edge, one height plus one gap lower.
        if ((i + 1) % perRow == 0) {
            rowStart.ry() += rect.height() + gap;
            rect.moveTopLeft(rowStart);
        } else {
            rect.translate(rect.width() + gap, 0);
        }
        // The map owns each key and is keyed by command.
        keys[command] = std::move(key);
    }
}

void CDlgCallStation::OnCommand(int command) {
    switch (command) {
        case kExpand:
            Expand();
            break;
        case kCollapse:
            Collapse();
            break;
        case kClean:
            SetNumber(QString());
            break;
        case kBackspace:
            // Drops the last character. On an empty number, left(-1) returns the whole string,
            // which is empty, so nothing changes.
            SetNumber(Number().left(Number().size() - 1));
            break;
        case kCall:
            StartCall();
            break;
        case kConfig:
            // Toggles the settings panel; showing it also shows the preview.
            ShowSettings(!SettingsShown());
            break;
        case kSave:
            SaveSettings();
            break;
        default:
            // Any other command is a key, and its caption is appended: 1017 adds "A". Commands
            // that are not keys change nothing.
            if (CMyImageButton* key = Key(command)) {
                SetNumber(Number() + key->Caption());
            }
            break;
    }
    // Every command repaints, whatever it changed.
    update();
}

void CDlgCallStation::SetNumber(const QString& number) {
    // The number lives only in this text item; Number() reads it back from here.
    m_numberstatic.SetText(number);
}

QString CDlgCallStation::SkinPromptText(const char* key) const {
    const Json::Value section = SkinSection(kSection);
    // Reads one wording from the promptstatic entry of the skin section; it is empty when the skin
    // lacks the key.
    return FromUtf8(section["promptstatic"][key].asString());
}

void CDlgCallStation::Collapse() {
    m_collapsed = true;
    m_callshowbt.SetVisible(true);
    // Keeps the window's top-left corner and shrinks the window to the call button's size.
    setGeometry(QRect(WindowRect().topLeft(), m_callshowbt.Rect().size()));
    update();
}

void CDlgCallStation::Expand() {
    m_collapsed = false;
    m_callshowbt.SetVisible(false);
    // Restores the full skinned rectangle.
    setGeometry(WindowRect());
    update();
}

void CDlgCallStation::keyPressEvent(QKeyEvent* event) {
    // The keyboard types what the keys on screen do.
    const QString typed = event->text().toUpper();
    // Example: typing "a" becomes "A" and runs command 1017, as the on-screen key would. Only a
    // single ASCII letter or digit is matched against the captions.
    if (typed.size() == 1 && typed[0].isLetterOrNumber() && typed[0].unicode() < 128) {
        for (KeyMap* keys : {&m_digits, &m_letters}) {
            for (const auto& [command, key] : *keys) {
                if (key->Caption() == typed) {
                    OnCommand(command);
                    return;
                }
            }
        }
    } else if (event->key() == Qt::Key_Backspace) {
        OnCommand(kBackspace);
        return;
    }
    // Anything not handled above goes to the base dialog.
    CMyDialogBase::keyPressEvent(event);
}

void CDlgCallStation::ShowPreview() {
    if (!SettingsShown()) {
        return;
    }
    // With no number typed yet, the preview uses 12A as a sample.
    const QString number = Number().isEmpty() ? QStringLiteral("12A") : Number();
    // The colour is reset in case a failed call left the failure colour.
    m_promptstatic.SetColour(m_promptColour);
    m_promptstatic.SetText(
        SkinPromptText("text3").arg(m_frontedit.text() + number + m_behindedit.text()));
    m_promptstatic.SetVisible(true);
    update();
}

void CDlgCallStation::RememberCall(const QString& number) {
    // Example: recent calls 7, 3, 9 and a new call to 3 give 3, 7, 9. A sixth distinct number
    // pushes the oldest out, since at most kRecentCalls are kept.
    m_recent.removeAll(number);
    m_recent.prepend(number);
    while (m_recent.size() > kRecentCalls) {
        m_recent.removeLast();
    }
    // The skin's text1 wording leads, followed by the numbers joined by " · ".
    m_recentstatic.SetText(FromUtf8(SkinSection(kSection)["recentstatic"]["text1"].asString()) +
                           m_recent.join(QStringLiteral(" · ")));
    m_recentstatic.SetVisible(true);
}

void CDlgCallStation::ShowSettings(bool shown) {
    // All seven settings controls share one visibility; SettingsShown reads it from the front
    // edit.
    for (QWidget* w : std::initializer_list<QWidget*>{&m_frontedit, &m_behindedit,
                                                      &m_comboplaycount, &m_combovoice,
                                                      &m_combospeed, &m_combovolume, &m_combopit}) {
        w->setVisible(shown);
    }
    m_savebt.SetVisible(shown);
    if (shown) {
        ShowPreview();
    } else if (!m_calling) {
        m_promptstatic.SetVisible(false);
    }
}

void CDlgCallStation::SaveSettings() {
    // Only the edit texts and the combos' current indices are saved; the number and the recent
    // calls are not.
    CallSettings s;
    s.front = m_frontedit.text().toStdString();
    s.behind = m_behindedit.text().toStdString();
    s.playCount = m_comboplaycount.currentIndex();
    s.voice = m_combovoice.currentIndex();
    s.speed = m_combospeed.currentIndex();
    s.volume = m_combovolume.currentIndex();
    s.pit = m_combopit.currentIndex();
    SaveCallSettings(m_hub.AppDir(), s);
}

void CDlgCallStation::StartCall() {
    // A call needs a number and no call running; pressing call again during a call is ignored.
    if (Number().isEmpty() || m_calling) {
        return;
    }
    m_calling = true;
    m_promptstatic.SetColour(m_promptColour);
    m_promptstatic.SetText(SkinPromptText("text"));
    m_promptstatic.SetVisible(true);
    // The worker gets the controls as they are now, saved or not.
    CallRequest call;
    call.number = Number().toStdString();
    call.front = m_frontedit.text().toStdString();
    call.behind = m_behindedit.text().toStdString();
    const int playCount = m_comboplaycount.currentIndex();
    // Index 0 plays once and index 2 plays three times; no selection (-1) also gives three.
    call.repetitions = playCount < 0 ? 3 : playCount + 1;
    call.voiceIndex = m_combovoice.currentIndex();
    call.speed = m_combospeed.currentIndex();
    call.pit = m_combopit.currentIndex();
    call.volume = m_combovolume.currentIndex();
    // The worker's function takes the hub by reference and its own copy of the request, so later
    // changes to the controls do not touch a running call.
    CKOVAData& hub = m_hub;
    // The number is copied for the completion function, because the field may be changed or
    // cleared before that function runs.
    const QString number = Number();
    m_worker.Run<CallResult>(
        [this, &hub, call] {
            const CallResult result = CallWorker(hub, call, SystemVoice());
            // m_calling clears before the result is handed on, so a new call may start before this
            // completion runs; the check below then drops the old result.
            m_calling = false;
            return result;
        },
        [this, number](CallResult result) {
            if (m_calling) {
                return;  // a newer call owns the window's texts now
            }
            switch (result) {
                case CallResult::ServerVoice:
                    // What was called stays in sight, with the calls before it.
                    m_promptstatic.SetText(SkinPromptText("text4").arg(number));
                    RememberCall(number);
                    // A heard call clears the number, ready for the next one.
                    SetNumber(QString());
                    break;
                case CallResult::LocalVoice: {
                    // Heard, but not in the service's voice: say so.
                    QString text = SkinPromptText("text2");
                    if (text.isEmpty()) {  // a skin from before the local voice
                        text = QStringLiteral("calling %1 (local voice)");
                    }
                    m_promptstatic.SetText(text.arg(number));
                    RememberCall(number);
                    SetNumber(QString());
                    break;
                }
                case CallResult::Failed:
                    // On failure the number stays, so the same call can be tried again. The prompt
                    // keeps the failure colour until the next preview or call resets it.
                    m_promptstatic.SetText(SkinPromptText("text1"));
                    m_promptstatic.SetColour(OutcomeColour(Outcome::Failure));
                    break;
            }
            update();
        });
}

void CDlgCallStation::paintEvent(QPaintEvent* event) {
    if (!m_collapsed) {
        CMyDialogBase::paintEvent(event);
        return;
    }
    // Collapsed, the window is the call button alone.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The base paint is skipped. The dialog's background colour is filled in behind the button.
    painter.fillRect(rect(), ToQColor(BackgroundColour()));
    m_callshowbt.Paint(painter);
}

}  // namespace kova
