#pragma once
// An applet that reaches into the port manager's folder: the check must refuse it.

#include "automation/port_manager.h"
