/*
 * Shows the song sheets as a paged grid of cover buttons, and a click on one opens that sheet's
 * song list. Show sets the sheet type and calls Refresh, which loads the sheets on m_worker after
 * a pause. The reply rebuilds the buttons in CreateTimeSlot, then FetchCovers fetches covers, and
 * ApplyCovers puts them on the buttons that still lack one. LayoutPage places the current page's
 * buttons and deals the skin's default covers to those without their own. m_loading and
 * m_coversLoading block overlapping work, and the hide and show events drop a running load and
 * start it again.
 */
#include "terminal/dialogs/CDlgSongSheet.h"

#include <QHideEvent>
#include <QShowEvent>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/PanelPlacement.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "DlgSongShee";
// The cover fills the top of a sheet button; the name is drawn below it.
constexpr double kCoverShare = 0.8;
constexpr double kNameInset = 0.05;
// Every state but "disabled" shows the cover.
constexpr int kCoverStates[] = {CMyImageButton::kNormal, CMyImageButton::kDown,
                                CMyImageButton::kHover, CMyImageButton::kChecked};

// Reads a string from this panel's skin section under the given element and key, converted from
// UTF-8.
QString SkinString(const char* element, const char* key) {
    return FromUtf8(SkinSection(kSection)[element][key].asString());
}

}  // namespace

CDlgSongSheet::CDlgSongSheet(CKOVAData& hub, QWidget* parent, Options options)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_options(options), m_worker(this) {}

CDlgSongSheet::~CDlgSongSheet() {
    DestroySheetButtons();
}

void CDlgSongSheet::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgSongSheet::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(this));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "text1", this, &m_text1);
    SkinText(kSection, "namestatic", this, &m_namestatic);
    SkinImageButton(kSection, "refreshbt", this, &m_refreshbt);
    m_refreshbt.SetClickHandler([this] { Refresh(); });
    SkinImageButton(kSection, "prebt", this, &m_prebt);
    m_prebt.SetClickHandler([this] { PreviousPage(); });
    SkinImageButton(kSection, "nextbt", this, &m_nextbt);
    m_nextbt.SetClickHandler([this] { NextPage(); });
    m_prebt.SetVisible(false);
    m_nextbt.SetVisible(false);
    m_namestatic.SetText({}, false);
    m_nameColour = m_namestatic.Colour();
}

void CDlgSongSheet::Show(int type) {
    LOG(INFO) << "CDlgSongSheet::Show type " << type;
    m_hub.SongSheet().SetSheetType(type);
    m_captionstatic.SetText(
        SkinString("captionstatic", type == CSongSheet::kRecommended ? "text" : "text1"));
    show();
    // show() runs showEvent first; if that already started a reload, this call stops at the
    // m_loading guard.
    Refresh();
}

void CDlgSongSheet::Refresh() {
    if (m_loading) {
        return;
    }
    // Restores the skin's colour in case the last load failed and painted the text in the failure
    // colour.
    m_namestatic.SetColour(m_nameColour);
    m_namestatic.SetText(SkinString("namestatic", "text"));
    m_loading = true;
    CSongSheet& store = m_hub.SongSheet();
    const int delayMs = m_options.loadDelayMs;
    struct Loaded {
        int type = 0;
        bool ok = false;
        std::vector<STSongSheetInfo> sheets;
    };
    // The work captures only the store and the delay, so it reads no dialog member; it also reads
    // the sheet type, so the reply can tell which kind of sheets it holds.
    m_worker.Run<Loaded>(
        [&store, delayMs] {
            if (delayMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            }
            Loaded out;
            out.type = store.SheetType();
            out.ok = store.LoadSongSheet();
            out.sheets = store.GetSheets();
            return out;
        },
        [this, &store](const Loaded& loaded) {
            // Cleared before the type check so that the Refresh below is not stopped by its own
            // guard.
            m_loading = false;
            if (loaded.type != store.SheetType()) {
                // The other kind was asked for while this one loaded.
                Refresh();
                return;
            }
            if (!loaded.ok) {
                // What the store still holds may be the other kind's sheets.
                CreateTimeSlot({});
                // Set after CreateTimeSlot, which writes the empty-list text, so the failure text
                // and colour are what remain.
                m_namestatic.SetColour(OutcomeColour(Outcome::Failure));
                m_namestatic.SetText(SkinString("namestatic", "text2"));
                return;
            }
            CreateTimeSlot(loaded.sheets);
            FetchCovers();
        });
}

void CDlgSongSheet::FetchCovers() {
    // all_of is true for an empty grid, so no fetch starts when there are no sheets.
    if (std::all_of(m_hasCover.begin(), m_hasCover.end(), [](bool b) { return b; })) {
        return;
    }
    m_coversLoading = true;
    CSongSheet& store = m_hub.SongSheet();
    m_worker.Run<std::vector<STSongSheetInfo>>(
        [&store] {
            store.FetchCovers();
            return store.GetSheets();
        },
        [this](const std::vector<STSongSheetInfo>& sheets) {
            ApplyCovers(sheets);
            m_coversLoading = false;
        });
}

void CDlgSongSheet::ApplyCovers(const std::vector<STSongSheetInfo>& sheets) {
    bool changed = false;
    // Replies are matched to buttons by sheet id, not by position, and a button already showing
    // its own cover is left alone.
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        if (m_hasCover[i]) {
            continue;
        }
        const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const STSongSheetInfo& s) {
            return s.id == m_sheetIds[i];
        });
        if (it == sheets.end()) {
            continue;
        }
        const QString cover = FromUtf8(it->coverPath);
        // A path whose file does not load as an image leaves the default cover in place.
        if (cover.isEmpty() || SkinImage(cover).isNull()) {
            continue;
        }
        // An own cover goes on every state, the disabled one included, while the defaults skip
        // that state.
        for (int state = 0; state < CMyImageButton::kStateCount; ++state) {
            m_sheets[i]->SetImage(state, cover, false);
        }
        m_hasCover[i] = true;
        changed = true;
    }
    if (changed) {
        // Laying out again repaints the grid and re-deals the defaults, because the counter that
        // picks them skips buttons with an own cover.
        LayoutPage();
    }
}

void CDlgSongSheet::hideEvent(QHideEvent* event) {
    // A reply for a hidden grid is dropped; the next showing loads again.
    m_worker.Invalidate();
    // The flags are cleared because the dropped reply will never clear them; otherwise every later
    // Refresh would return at its guard.
    m_reloadOnShow = m_reloadOnShow || m_loading || m_coversLoading;
    m_loading = false;
    m_coversLoading = false;
    CMyDialogBase::hideEvent(event);
}

void CDlgSongSheet::showEvent(QShowEvent* event) {
    CMyDialogBase::showEvent(event);
    if (m_reloadOnShow) {
        m_reloadOnShow = false;
        Refresh();
    }
}

void CDlgSongSheet::DestroySheetButtons() {
    for (const auto& button : m_sheets) {
        // Each button is taken off the dialog before clear() destroys it.
        RemoveImageButton(button.get());
    }
    m_sheets.clear();
    // The three vectors are cleared together so that they keep the same length and index order.
    m_sheetIds.clear();
    m_hasCover.clear();
}

void CDlgSongSheet::CreateTimeSlot(const std::vector<STSongSheetInfo>& sheets) {
    m_namestatic.SetText({});
    DestroySheetButtons();
    m_page = 1;
    for (const STSongSheetInfo& sheet : sheets) {
        auto button = std::make_unique<CMyImageButton>();
        SkinImageButton(kSection, "songlistbt", this, button.get());
        const QString cover = FromUtf8(sheet.coverPath);
        // A cover counts when its file holds an image; otherwise the skin's
        // default covers stand in at layout.
        const bool hasCover = !cover.isEmpty() && !SkinImage(cover).isNull();
        for (int state = 0; state < CMyImageButton::kStateCount; ++state) {
            if (hasCover) {
                button->SetImage(state, cover, false);
            }
            button->SetColour(state, kCoverBack);
        }
        button->SetColourAndImage(true);
        button->SetCaption(FromUtf8(sheet.name), false);
        button->SetCaptionAlign(0, 1);
        // For example, a 200-pixel-wide button gets a 10-pixel inset; a width under 20 gives 0,
        // and then no inset is set.
        const int inset = static_cast<int>(button->Rect().width() * kNameInset);
        if (inset > 0) {
            button->SetInsets(0, inset);
        }
        // Hidden until LayoutPage shows the buttons of the current page.
        button->SetVisible(false);
        const int64_t id = sheet.id;
        // The handler captures the sheet id, not the index, and OnButtonTimeSlot looks the id up
        // again.
        button->SetClickHandler([this, id] { OnButtonTimeSlot(id); });
        if (m_sheets.empty()) {
            // The first button's size is used for every cell of the grid.
            m_buttonSize = button->Rect().size();
        }
        m_sheets.push_back(std::move(button));
        m_sheetIds.push_back(id);
        m_hasCover.push_back(hasCover);
    }
    if (sheets.empty()) {
        m_namestatic.SetText(SkinString("namestatic", "text1"));
    }
    const int n = static_cast<int>(m_sheets.size());
    // Ceiling division, except that up to seven sheets give one page: 0 sheets give 1 page rather
    // than 0, 8 give 1, 9 give 2 and 17 give 3.
    m_pageCount = n <= kPerPage - 1 ? 1 : (n + kPerPage - 1) / kPerPage;
    m_prebt.SetVisible(m_pageCount >= 2);
    m_nextbt.SetVisible(m_pageCount >= 2);
    LayoutPage();
}

void CDlgSongSheet::LayoutPage() {
    const Json::Value sec = SkinSection(kSection);
    const QRect area = ScaleRect(sec["songlistrt"]);
    // A missing or non-numeric gap counts as 0; the skin values are scaled horizontally and
    // vertically.
    const int gapW = Scaler().H(sec["spacew"].isNumeric() ? sec["spacew"].asInt() : 0);
    const int gapH = Scaler().V(sec["spaceh"].isNumeric() ? sec["spaceh"].asInt() : 0);
    const Json::Value& covers = sec["cover"];
    const Json::ArrayIndex coverCount = covers.isArray() ? covers.size() : 0;
    // Page 2, for example, shows the buttons at indexes 8 to 15, and all others are hidden.
    const int first = (m_page - 1) * kPerPage;
    int x = area.left();
    int y = area.top();
    int placed = 0;
    Json::ArrayIndex nextCover = 0;
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        CMyImageButton& button = *m_sheets[i];
        const int index = static_cast<int>(i);
        if (index < first || index >= first + kPerPage) {
            button.SetVisible(false);
            continue;
        }
        button.SetRect(QRect(QPoint(x, y), m_buttonSize));
        // The cover takes the top 80% and the caption sits below it, so a 250-pixel-high button
        // gets a top inset of 200.
        const int top = static_cast<int>(m_buttonSize.height() * kCoverShare);
        if (top > 0) {
            button.SetInsets(top, static_cast<int>(m_buttonSize.width() * kNameInset));
        }
        if (!m_hasCover[i] && coverCount > 0) {
            // Defaults cycle through the skin's list and count only this page's buttons without an
            // own cover, so with three defaults the fourth such button gets the first default
            // again.
            const QString path = SkinImageFile(covers[nextCover++ % coverCount].asString());
            for (const int state : kCoverStates) {
                button.SetImage(state, path, false);
            }
        }
        button.SetVisible(true);
        // After every fourth button placed, the next one starts a new row, one button height plus
        // the vertical gap lower.
        if (++placed % kPerRow == 0) {
            x = area.left();
            y += m_buttonSize.height() + gapH;
        } else {
            x += m_buttonSize.width() + gapW;
        }
    }
    update(area);
}

void CDlgSongSheet::PreviousPage() {
    if (m_page > 1) {
        --m_page;
    }
    LayoutPage();
}

void CDlgSongSheet::NextPage() {
    if (m_page < m_pageCount) {
        ++m_page;
    }
    LayoutPage();
}

void CDlgSongSheet::OnButtonTimeSlot(int64_t sheetId) {
    // While loading, the buttons may be replaced when the reply arrives, so clicks are ignored.
    if (m_loading) {
        return;
    }
    for (size_t i = 0; i < m_sheetIds.size(); ++i) {
        if (m_sheetIds[i] == sheetId) {
            // The sheet is opened with the image its button shows in the normal state, which is
            // either its own cover or a default dealt at layout.
            m_hub.SongSheet().OpenSheet(sheetId,
                                        m_sheets[i]->Image(CMyImageButton::kNormal).toStdString());
            break;
        }
    }
    // The song list panel is asked for even if no button held the id.
    m_hub.SendMessage(msg::kPanel, kSongListPanel, 1);
}

}  // namespace kova
