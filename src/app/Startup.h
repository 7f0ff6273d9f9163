#pragma once

#include <memory>

class App;

// The start-up sequence around the event loop.
namespace Startup {
// Creates the application object with its version data and the shared menu bar.
std::unique_ptr<App> NewAppInstance();
// Builds and opens the main window.
void MakeDefaultView();
// The whole sequence: application object, its open step, the main window, the event loop.
// Answers the event loop's exit status.
int Main();
} // namespace Startup
