#pragma once
// Shared set-up of the widget tests: one QApplication for the process and a
// skin written into a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "terminal/model/SkinDocument.h"

namespace kova::test {

inline QApplication& EnsureApp() {
    static int argc = 1;
    static char name[] = "kova_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A skin folder of its own; errors are recorded instead of shown.
class SkinFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApp();
        SetSkinFolder(m_dir.str());
        SetSkinErrorReporter([this](const std::string& text) { errors.push_back(text); });
        ResetSkin();
    }
    void TearDown() override {
        ResetSkin();
        SetSkinErrorReporter(nullptr);
    }
    void WriteSkin(const std::string& text) const { m_dir.Write("ui.ini", text); }
    const TempDir& Dir() const { return m_dir; }

    std::vector<std::string> errors;

  private:
    TempDir m_dir;
};

}  // namespace kova::test
