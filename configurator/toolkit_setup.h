#pragma once
// What the port toolkit's setup leaves in a machine, done for the headless program and the
// tests, which stand in for that setup: the port driver's INF in the Windows folder, the
// port-manager library in the system folder, and the toolkit's uninstall entry. The INF and
// the library are taken from the folder of the running program.

#include <string>

// Empty when the toolkit is in place (it may have been already), else what failed.
std::string InstallPortToolkit();
