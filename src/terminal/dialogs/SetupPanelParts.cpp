/*
 * Builds the shop-name edit that the setup panels share, reads their wording from the skin's JSON
 * sections, and gives the rectangle a panel is laid out against.
 */
#include "terminal/dialogs/SetupPanelParts.h"

#include <QRegularExpressionValidator>
#include <algorithm>

#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// The name's size in design pixels: the skin gives the edit none.
constexpr int kNameFontPx = 18;

}  // namespace

// An owning dialog with a positive WindowRect width gives that rectangle's size at the origin;
// otherwise the parent's own size is used, or an empty rectangle when there is no parent.
QRect PanelReference(const QWidget* parent) {
    if (const auto* owner = qobject_cast<const CMyDialogBase*>(parent);
        owner != nullptr && owner->WindowRect().width() > 0) {
        return {QPoint(0, 0), owner->WindowRect().size()};
    }
    return parent != nullptr ? QRect(QPoint(0, 0), parent->size()) : QRect();
}

QLineEdit* MakeNameEdit(const char* section, CMyDialogBase* panel) {
    const Json::Value sec = SkinSection(section);
    const Json::Value& keys = sec["nameedit"];
    auto* edit = new QLineEdit(panel);
    edit->setGeometry(panel->ScaleRect(keys["rt"]));
    // A missing, non-integral or non-positive "limit" leaves the edit's default length.
    if (keys["limit"].isIntegral() && keys["limit"].asInt() > 0) {
        edit->setMaxLength(keys["limit"].asInt());
    }
    if (keys["number"].isBool() && keys["number"].asBool()) {
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    QFont font(panel->FontName());
    // The fixed 18 design pixels scale with the panel's width and are floored at 1, so a tiny
    // panel still gets a valid size.
    font.setPixelSize(std::max(1, panel->Scaler().H(kNameFontPx)));
    edit->setFont(font);
    edit->setFrame(false);
    const bool backdrop = sec.isMember("findnameback");
    edit->setStyleSheet(
        backdrop ? QStringLiteral("QLineEdit{background:transparent;color:#E8EEF4;border:none;}")
                 : QStringLiteral("QLineEdit{background:#1C2D3C;color:#E8EEF4;"
                                  "border:1px solid #304254;border-radius:4px;padding:0 8px;}"));
    return edit;
}

QString SkinWording(const char* section, const char* key) {
    const Json::Value v = SkinSection(section)[key];
    // A missing key or a non-string value gives an empty string.
    return v.isString() ? FromUtf8(v.asString()) : QString();
}

QString SkinWording(const char* section, const char* element, const char* key) {
    const Json::Value v = SkinSection(section)[element][key];
    return v.isString() ? FromUtf8(v.asString()) : QString();
}

}  // namespace kova
