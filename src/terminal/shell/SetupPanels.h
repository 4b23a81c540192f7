#pragma once
// The setup and information panels of the main window: enrolment, rename,
// group choice, settings, no-sound check and help.
namespace kova {

class CKOVADlg;
class CKOVAData;

// Creates the panels hidden as children of window and registers them with
// their show actions. A number already registered (a test's stand-in) keeps
// its panel.
void CreateSetupPanels(CKOVADlg& window, CKOVAData& hub);

}  // namespace kova
