#pragma once
// The configurator's start: one instance per desktop (a second start ends at once), the
// application's title, the main window and the message loop. The application object exists
// already (with the program's path and parameters).

// The caption of the running configurator's main window.
constexpr const char* kMainCaption = "Configurador de Conversor Pellax  v2.05";

// Runs the program until its main window closes; the exit code.
int RunConfigurator();
// Everything of the start but the message loop: false when the program ends at once (another
// instance runs, or the main window's start ended the application).
bool StartConfigurator();
